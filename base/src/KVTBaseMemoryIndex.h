// Finds the bookkeeping of a tracked block from its address in constant time,
// so that giving a block back does not walk the lists.
#ifndef KVT_BASE_MEMORY_INDEX_H
#define KVT_BASE_MEMORY_INDEX_H

#include <cstddef>

#include "KVTBaseMemory.h"

namespace kvt::base {

struct BlockEntry {
    void *memory;                   // key; null marks a free slot
    KVT_BASE_MEMORY_NODE *node;
    KVT_BASE_MEMORY_GROUP *group;   // null for a block of the plain list
};

// Open addressing with linear probing over a power-of-two array, kept at most
// half full. Allocates with malloc and never throws; a constant-initialised
// global needs no constructor.
class BlockIndex {
public:
    // Adds an entry for a new block; false when memory is short (index unchanged).
    bool Insert(const BlockEntry &entry);
    // The entry of memory, or null.
    BlockEntry *Find(const void *memory) const;
    // Removes an entry returned by Find.
    void Erase(BlockEntry *entry);
    // Forgets every entry, keeping the storage.
    void Clear();
    // Forgets every entry and gives the storage back.
    void Release();
    std::size_t Size() const { return count_; }

private:
    std::size_t Home(const void *memory) const;
    bool Grow();

    BlockEntry *slots_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
};

} // namespace kvt::base

#endif
