#include "KVTBaseMemoryIndex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kvt::base {

namespace {
constexpr std::size_t kFirstCapacity = 64;
}

std::size_t BlockIndex::Home(const void *memory) const
{
    // Heap addresses share their low bits; mix them before masking.
    auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(memory));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x) & (capacity_ - 1);
}

bool BlockIndex::Grow()
{
    const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
    auto *slots = static_cast<BlockEntry *>(std::calloc(capacity, sizeof(BlockEntry)));
    if (slots == nullptr) {
        return false;
    }
    BlockEntry *old = slots_;
    const std::size_t oldCapacity = capacity_;
    slots_ = slots;
    capacity_ = capacity;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].memory != nullptr) {
            std::size_t j = Home(old[i].memory);
            while (slots_[j].memory != nullptr) {
                j = (j + 1) & (capacity_ - 1);
            }
            slots_[j] = old[i];
        }
    }
    std::free(old);
    return true;
}

bool BlockIndex::Insert(const BlockEntry &entry)
{
    if ((count_ + 1) * 2 > capacity_ && !Grow()) {
        return false;
    }
    std::size_t i = Home(entry.memory);
    while (slots_[i].memory != nullptr) {
        i = (i + 1) & (capacity_ - 1);
    }
    slots_[i] = entry;
    ++count_;
    return true;
}

BlockEntry *BlockIndex::Find(const void *memory) const
{
    if (count_ == 0 || memory == nullptr) {
        return nullptr;
    }
    for (std::size_t i = Home(memory);; i = (i + 1) & (capacity_ - 1)) {
        if (slots_[i].memory == memory) {
            return &slots_[i];
        }
        if (slots_[i].memory == nullptr) {
            return nullptr;
        }
    }
}

void BlockIndex::Erase(BlockEntry *entry)
{
    // Backward-shift deletion: pull later entries of the probe run into the
    // hole unless their home lies cyclically between the hole and them.
    const std::size_t mask = capacity_ - 1;
    std::size_t hole = static_cast<std::size_t>(entry - slots_);
    for (std::size_t j = (hole + 1) & mask; slots_[j].memory != nullptr; j = (j + 1) & mask) {
        const std::size_t home = Home(slots_[j].memory);
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!stays) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = BlockEntry{nullptr, nullptr, nullptr};
    --count_;
}

void BlockIndex::Clear()
{
    if (slots_ != nullptr) {
        std::memset(static_cast<void *>(slots_), 0, capacity_ * sizeof(BlockEntry));
    }
    count_ = 0;
}

void BlockIndex::Release()
{
    std::free(slots_);
    slots_ = nullptr;
    capacity_ = 0;
    count_ = 0;
}

} // namespace kvt::base
