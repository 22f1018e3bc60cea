/*
 * Grows, lists and drops the slot table of a group's blocks. The table doubles from 16 slots
 * through realloc, and each header stores a slot index rather than an address, so blocks stay
 * valid when the table moves.
 */
#include "KVTBaseMemoryBlock.h"

#include <algorithm>
#include <cstdlib>

namespace kvt::base {

namespace {
constexpr uint32_t kFirstCapacity = 16;
constexpr uint32_t kMaxCapacity = UINT32_MAX / 2;
}

bool BlockList::Grow()
{
    // The cap keeps the doubled capacity within 32 bits.
    if (capacity_ >= kMaxCapacity) {
        return false;
    }
    const uint32_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
    auto *slots = static_cast<Slot *>(std::realloc(slots_, capacity * sizeof(Slot)));
    // realloc leaves the old table in place on failure, so the list stays usable.
    if (slots == nullptr) {
        return false;
    }
    slots_ = slots;
    capacity_ = capacity;
    return true;
}

BlockHeader **BlockList::InOrder() const
{
    if (count_ == 0) {
        return nullptr;
    }
    auto **headers = static_cast<BlockHeader **>(std::malloc(static_cast<size_t>(count_) * sizeof(BlockHeader *)));
    if (headers == nullptr) {
        return nullptr;
    }
    size_t n = 0;
    for (uint32_t i = 0; i < used_; ++i) {
        if (slots_[i].block != nullptr) {
            headers[n++] = slots_[i].block;
        }
    }
    std::sort(headers, headers + n, [this](const BlockHeader *a, const BlockHeader *b) {
        // Each header's place is its slot, whose taken number gives the order.
        return slots_[a->place].taken < slots_[b->place].taken;
    });
    return headers;
}

void BlockList::ForgetAll()
{
    std::free(slots_);
    *this = BlockList{};
}

} // namespace kvt::base
