// The bookkeeping of tracked blocks. Every block carries a header in front of
// it that names its list and its place in that list's slot table, so giving a
// block back finds everything from the block's address: no search, and no
// other block's memory is touched.
#ifndef KVT_BASE_MEMORY_BLOCK_H
#define KVT_BASE_MEMORY_BLOCK_H

#include <cstddef>
#include <cstdint>

namespace kvt::base {

// Sits right in front of the block handed to the caller; 16 bytes, so the
// block keeps malloc's alignment.
struct BlockHeader {
    uint64_t size;   // size asked for
    uint32_t slot;   // place in the owner's slot table
    uint32_t owner;  // kPlainOwner, or 1 + the group number
};
static_assert(sizeof(BlockHeader) == 16 && alignof(std::max_align_t) <= 16);

inline constexpr uint32_t kPlainOwner = 0;

inline void *BlockOf(BlockHeader *header)
{
    return header + 1;
}

inline BlockHeader *HeaderOf(void *block)
{
    return static_cast<BlockHeader *>(block) - 1;
}

// The blocks of one list (the plain list or a group). A slot holds a block
// and the number of its taking; a free slot holds the next free slot instead,
// so a new block takes the slot given back last, which is still in the cache.
// The order of taking is restored by sorting when the list is printed. All
// zero is an empty list; storage comes from malloc and is never thrown for.
class BlockList {
public:
    // Gives header a slot and writes it into header->slot; false when memory
    // is short (the list is then unchanged).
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
        header->slot = slot;
        ++count_;
        return true;
    }
    // Makes room for n more blocks, so that the next n calls of Add cannot
    // fail; false when memory is short.
    bool Reserve(uint32_t n);
    // True when the copy of a header read in front of some pointer names a
    // block of this list: its slot exists and holds that very block.
    bool Holds(const BlockHeader &copy, const BlockHeader *at) const
    {
        return copy.slot < used_ && slots_[copy.slot].block == at;
    }
    // Frees the slot of a block of this list.
    void Remove(const BlockHeader *header)
    {
        slots_[header->slot] = Slot{nullptr, freeHead_};
        freeHead_ = header->slot + 1;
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
    // Releases every block with malloc's free, and the slot table; the list
    // is empty afterwards.
    void ReleaseAll();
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
