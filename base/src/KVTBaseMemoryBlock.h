// The bookkeeping of tracked blocks. Every block carries a header in front of
// it that names its owner (the plain list, a group, or none) and its place
// there, so giving a block back finds everything from the block's address:
// no search, and no other block's memory is touched. The header is read only
// for addresses the index (KVTBaseMemoryIndex.h) holds.
#ifndef KVT_BASE_MEMORY_BLOCK_H
#define KVT_BASE_MEMORY_BLOCK_H

#include <cstddef>
#include <cstdint>

namespace kvt::base {

// Sits right in front of the block handed to the caller; 16 bytes, so the
// block keeps malloc's alignment.
struct BlockHeader {
    uint64_t size : 48;   // size asked for, at most kMaxBlockSize
    uint64_t owner : 16;  // kPlainOwner, 1 + the group number, or kOrphanOwner
    // A plain block: the number of its taking, which orders the plain list.
    // A group's block: its slot in the group's slot table.
    uint64_t place;
};
static_assert(sizeof(BlockHeader) == 16 && alignof(std::max_align_t) <= 16 && sizeof(size_t) == 8);

inline constexpr uint32_t kPlainOwner = 0;
// A block that was tracked when KVTBaseMemoryInit emptied the table: no
// longer counted or printed, but still given back correctly.
inline constexpr uint32_t kOrphanOwner = 0xFFFF;
// Larger sizes do not fit the header; no machine can give them anyway.
inline constexpr size_t kMaxBlockSize = (size_t{1} << 48) - 1;

inline void *BlockOf(BlockHeader *header)
{
    return header + 1;
}

inline BlockHeader *HeaderOf(void *block)
{
    return static_cast<BlockHeader *>(block) - 1;
}

// The blocks of one group. A slot holds a block
// and the number of its taking; a free slot holds the next free slot instead,
// so a new block takes the slot given back last, which is still in the cache.
// The order of taking is restored by sorting when the list is printed. All
// zero is an empty list; storage comes from malloc and is never thrown for.
class BlockList {
public:
    // Gives header a slot and writes it into header->place; false when
    // memory is short (the list is then unchanged).
    bool Add(BlockHeader *header)
    {
        uint32_t slot = 0;
        if (freeHead_ != 0) {
            slot = freeHead_ - 1;
            freeHead_ = static_cast<uint32_t>(slots_[slot].taken);
        } else {
            if (used_ == capacity_ && !Grow()) {
                return false;
            }
            slot = used_++;
        }
        slots_[slot] = Slot{header, ++taken_};
        header->place = slot;
        ++count_;
        return true;
    }
    // Frees the slot of a block of this list.
    void Remove(const BlockHeader *header)
    {
        const auto slot = static_cast<uint32_t>(header->place);
        slots_[slot] = Slot{nullptr, freeHead_};
        freeHead_ = slot + 1;
        --count_;
    }
    // The headers of all blocks in the order of taking, in a malloc'd array
    // the caller frees; null when the list is empty or memory is short.
    BlockHeader **InOrder() const;
    // Calls visit(header) for every block, in no particular order.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (uint32_t i = 0; i < used_; ++i) {
            if (slots_[i].block != nullptr) {
                visit(slots_[i].block);
            }
        }
    }
    // Drops the slot table and leaves the blocks as they are.
    void ForgetAll();
    int32_t Count() const { return count_; }

private:
    struct Slot {
        BlockHeader *block;  // null for a free slot
        uint64_t taken;      // order of taking; for a free slot, 1 + the next free slot (0: none)
    };
    bool Grow();

    Slot *slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;        // slots ever handed out: the rest were never used
    uint32_t freeHead_ = 0;    // 1 + the first free slot below used_, 0 for none
    int32_t count_ = 0;
    uint64_t taken_ = 0;
};

} // namespace kvt::base

#endif
