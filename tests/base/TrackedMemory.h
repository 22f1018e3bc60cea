// What the tracked memory table holds right now, for tests that check that an
// operation gives back every block it took, or takes blocks of a given size.
#ifndef KVT_BASE_TRACKED_MEMORY_H
#define KVT_BASE_TRACKED_MEMORY_H

#include <string>

namespace kvt::test {

struct TrackedUse {
    int blocks;  // blocks of the plain list
    int bytes;   // bytes of all tracked blocks (modulo 2^32)
    bool operator==(const TrackedUse &) const = default;
};

// Read through KVTBaseMemoryPrintTable.
TrackedUse Tracked();

// The printed table as text; empty when it cannot be printed.
std::string TrackedTable();

// The pieces of a printed table: its head, a group's head, the plain list's
// head, and one block's lines under either.
std::string TableHead(int groups, int total);
std::string TableGroup(int id, int total, int count);
std::string TablePlain(int count);
std::string TableBlock(int size);

} // namespace kvt::test

#endif
