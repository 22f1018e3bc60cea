#include "tag_memory.h"

#include <cstring>

namespace kvt {

TagMemory::TagMemory(size_t slots)
    : mask_(slots - 1), slots_(std::make_unique<Slot[]>(slots)), locks_(std::make_unique<std::mutex[]>(kLocks)) {}

namespace {

// Up to eight bytes of text from at, as one word (zeros after the text).
uint64_t word_at(std::string_view text, size_t at) {
  uint64_t word = 0;
  size_t n = text.size() - at < 8 ? text.size() - at : 8;
  if (n == 8)
    memcpy(&word, text.data() + at, 8);
  else
    for (size_t i = 0; i < n; ++i) word |= uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
  return word;
}

}  // namespace

// The place of a user and time: their lengths, the first and last eight
// bytes of the user and the last eight digits of the time, mixed. Two that
// share a place only push each other out; finding needs every byte equal.
size_t TagMemory::place(std::string_view user, std::string_view when) const {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  uint64_t h = ((user.size() << 8) | when.size()) * kMix;
  h = (h ^ word_at(user, 0)) * kMix;
  if (user.size() > 8) h = (h ^ word_at(user, user.size() - 8)) * kMix;
  h = (h ^ word_at(when, when.size() > 8 ? when.size() - 8 : 0)) * kMix;
  return static_cast<size_t>(h ^ (h >> 29)) & mask_;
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
