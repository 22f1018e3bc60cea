// The addresses of all tracked blocks. Free takes any pointer, and one from
// elsewhere (a text the C library copied, say) has the C library's bytes in
// front of it, or nothing readable at all: only a pointer found here has a
// header of ours in front of it to read.
//
// A block's address is 16-byte aligned (malloc's alignment for anything of
// 16 bytes or more, plus the 16-byte header), so one bit per 16 bytes of
// address space says whether a block starts there. The bits of each 64 KiB
// region that ever held a block live in a 512-byte leaf, found through a
// small hash table of regions: a lookup reads one entry of that table, which
// stays in the cache, and one word of a leaf, near the words of the blocks
// taken just before and after it. Leaves stay until the index is cleared;
// they cost 1/128 of the address space the blocks are spread over. Storage
// comes from malloc and is never thrown for.
#ifndef KVT_BASE_MEMORY_INDEX_H
#define KVT_BASE_MEMORY_INDEX_H

#include <cstddef>
#include <cstdint>

namespace kvt::base {

class BlockIndex {
public:
    // Records block, which is not recorded yet; false when memory is short
    // or block is not 16-byte aligned (the index is then unchanged).
    bool Add(const void *block)
    {
        const uintptr_t address = Address(block);
        if (address % kGranule != 0) {
            return false;
        }
        Leaf *leaf = Find(address >> kRegionShift);
        if (leaf == nullptr && (leaf = AddRegion(address >> kRegionShift)) == nullptr) {
            return false;
        }
        leaf->words[Word(address)] |= Bit(address);
        return true;
    }
    // True when block is recorded.
    bool Contains(const void *block) const
    {
        const uintptr_t address = Address(block);
        const Leaf *leaf = address % kGranule == 0 ? Find(address >> kRegionShift) : nullptr;
        return leaf != nullptr && (leaf->words[Word(address)] & Bit(address)) != 0;
    }
    // Forgets block and answers true when it was recorded; false (nothing
    // changes) when it was not.
    bool Take(const void *block)
    {
        const uintptr_t address = Address(block);
        Leaf *leaf = address % kGranule == 0 ? Find(address >> kRegionShift) : nullptr;
        if (leaf == nullptr || (leaf->words[Word(address)] & Bit(address)) == 0) {
            return false;
        }
        leaf->words[Word(address)] &= ~Bit(address);
        return true;
    }
    // Calls visit(block) for every block, in no particular order; visit may
    // Take the block it is given.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (size_t r = 0; regions_ != nullptr && r <= mask_; ++r) {
            const Leaf *leaf = regions_[r].leaf;
            for (size_t w = 0; leaf != nullptr && w < kLeafWords; ++w) {
                for (uint64_t bits = leaf->words[w]; bits != 0; bits &= bits - 1) {
                    const uintptr_t granule = (w << 6) | static_cast<uintptr_t>(__builtin_ctzll(bits));
                    visit(reinterpret_cast<void *>((regions_[r].number << kRegionShift) | (granule << kGranuleShift)));
                }
            }
        }
    }
    // Forgets every block and releases all storage.
    void Clear();
    // True when no block is recorded; reads every leaf.
    bool Empty() const;

private:
    static constexpr unsigned kGranuleShift = 4;
    static constexpr uintptr_t kGranule = uintptr_t{1} << kGranuleShift;
    static constexpr unsigned kRegionShift = 16;
    static constexpr size_t kLeafWords = (size_t{1} << (kRegionShift - kGranuleShift)) / 64;

    struct Leaf {
        uint64_t words[kLeafWords];  // bit g: a block starts at granule g of the region
    };
    struct Region {
        uintptr_t number;  // address >> kRegionShift
        Leaf *leaf;        // null for an empty entry
    };

    static uintptr_t Address(const void *block) { return reinterpret_cast<uintptr_t>(block); }
    static size_t Word(uintptr_t address)
    {
        return (address >> (kGranuleShift + 6)) & (kLeafWords - 1);
    }
    static uint64_t Bit(uintptr_t address) { return uint64_t{1} << ((address >> kGranuleShift) & 63); }
    // Fibonacci hashing: the top bits of the product depend on every bit of
    // the region number, so neighbouring regions spread over the table.
    size_t Home(uintptr_t number) const
    {
        return static_cast<size_t>((static_cast<uint64_t>(number) * 0x9E3779B97F4A7C15u) >> shift_);
    }
    // The leaf of a region; null when no block was ever recorded in it.
    Leaf *Find(uintptr_t number) const
    {
        if (regions_ == nullptr) {
            return nullptr;
        }
        for (size_t at = Home(number);; at = (at + 1) & mask_) {
            if (regions_[at].leaf == nullptr || regions_[at].number == number) {
                return regions_[at].leaf;
            }
        }
    }
    // Stores a region in the first empty entry from its home on.
    void Put(Region region)
    {
        size_t at = Home(region.number);
        while (regions_[at].leaf != nullptr) {
            at = (at + 1) & mask_;
        }
        regions_[at] = region;
    }
    Leaf *AddRegion(uintptr_t number);
    bool Grow();

    Region *regions_ = nullptr;
    size_t mask_ = 0;        // entries - 1; the table is at most half full
    unsigned shift_ = 64;    // 64 - log2(entries)
    size_t regionCount_ = 0;
};

} // namespace kvt::base

#endif
