#include "tag_memory.h"

#include <cstring>

namespace kvt {

TagMemory::TagMemory(size_t slots)
    : mask_(slots - 1), slots_(std::make_unique<Slot[]>(slots)), locks_(std::make_unique<std::mutex[]>(kLocks)) {}

// FNV-1a over the user, a byte no user name holds, and the time: a place
// another user and time take too only pushes a tag out, never finds it.
size_t TagMemory::place(std::string_view user, std::string_view when) const {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
  for (unsigned char c : user) mix(c);
  mix(0);
  for (unsigned char c : when) mix(c);
  return static_cast<size_t>(h ^ (h >> 32)) & mask_;
}

void TagMemory::remember(std::string_view user, std::string_view when, const char *tag) {
  if (user.size() > kUserMax || when.empty() || when.size() > kWhenMax) return;
  size_t at = place(user, when);
  std::lock_guard<std::mutex> hold(lock_of(at));
  Slot &slot = slots_[at];
  slot.user_len = static_cast<uint8_t>(user.size());
  slot.when_len = static_cast<uint8_t>(when.size());
  memcpy(slot.user, user.data(), user.size());
  memcpy(slot.when, when.data(), when.size());
  memcpy(slot.tag, tag, kTagChars);
}

bool TagMemory::recall(std::string_view user, std::string_view when, char *tag) const {
  if (user.size() > kUserMax || when.empty() || when.size() > kWhenMax) return false;
  size_t at = place(user, when);
  std::lock_guard<std::mutex> hold(lock_of(at));
  const Slot &slot = slots_[at];
  if (slot.user_len != user.size() || slot.when_len != when.size() ||
      memcmp(slot.user, user.data(), user.size()) != 0 || memcmp(slot.when, when.data(), when.size()) != 0)
    return false;
  memcpy(tag, slot.tag, kTagChars);
  return true;
}

}  // namespace kvt
