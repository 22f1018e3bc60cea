/*
 * Keeps a growable open-addressed table of regions, each pointing at a zeroed leaf: AddRegion
 * grows the table before it inserts, Grow rehashes every live entry into a table twice the size,
 * and Clear frees every leaf and the table. Growing before any region passes half the entries
 * keeps at least one empty entry, which is what ends the probe in Find and Put.
 */
#include "KVTBaseMemoryIndex.h"

#include <cstdlib>

namespace kvt::base {

namespace {
constexpr unsigned kFirstBits = 4;
constexpr unsigned kMaxBits = 8 * sizeof(size_t) - 6;
}

BlockIndex::Leaf *BlockIndex::AddRegion(uintptr_t number)
{
    // Grows when one more region would fill over half the table: with 16 entries, the 9th region
    // (2*9 = 18 > 16) first doubles it to 32. A missing table counts as 0 entries, so the first
    // call creates it.
    if (2 * (regionCount_ + 1) > (regions_ == nullptr ? 0 : mask_ + 1) && !Grow()) {
        return nullptr;
    }
    auto *leaf = static_cast<Leaf *>(std::calloc(1, sizeof(Leaf)));
    if (leaf == nullptr) {
        return nullptr;
    }
    Put({number, leaf});
    ++regionCount_;
    return leaf;
}

bool BlockIndex::Grow()
{
    // shift_ is 64 minus log2(entries), so 64 - shift_ + 1 is one bit more than now; the first
    // table gets 2^4 = 16 entries.
    const unsigned bits = regions_ == nullptr ? kFirstBits : 64 - shift_ + 1;
    if (bits > kMaxBits) {
        return false;
    }
    auto *regions = static_cast<Region *>(std::calloc(size_t{1} << bits, sizeof(Region)));
    if (regions == nullptr) {
        return false;
    }
    Region *old = regions_;
    const size_t oldEntries = old == nullptr ? 0 : mask_ + 1;
    regions_ = regions;
    mask_ = (size_t{1} << bits) - 1;
    shift_ = 64 - bits;
    // Put probes the new table, so regions_, mask_ and shift_ must already be replaced before the
    // old entries are rehashed.
    for (size_t i = 0; i < oldEntries; ++i) {
        if (old[i].leaf != nullptr) {
            Put(old[i]);
        }
    }
    std::free(old);
    return true;
}

bool BlockIndex::Empty() const
{
    bool empty = true;
    // The visitor only clears the flag and cannot stop the walk, so every leaf word is read even
    // after a block is found.
    ForEach([&empty](void *) { empty = false; });
    return empty;
}

void BlockIndex::Clear()
{
    // Every leaf is freed, then the object returns to its default state, so the next Add starts a
    // fresh 16-entry table.
    for (size_t i = 0; regions_ != nullptr && i <= mask_; ++i) {
        std::free(regions_[i].leaf);
    }
    std::free(regions_);
    *this = BlockIndex{};
}

} // namespace kvt::base
