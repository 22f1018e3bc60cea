// What the tracked memory table holds right now, for tests that check that an
// operation gives back every block it took, or takes blocks of a given size.
#ifndef KVT_BASE_TRACKED_MEMORY_H
#define KVT_BASE_TRACKED_MEMORY_H

namespace kvt::test {

struct TrackedUse {
    int blocks;  // blocks of the plain list
    int bytes;   // bytes of all tracked blocks (modulo 2^32)
    bool operator==(const TrackedUse &) const = default;
};

// Read through KVTBaseMemoryPrintTable.
TrackedUse Tracked();

} // namespace kvt::test

#endif
