// The tags an instance gave its own challenge States, kept for the answer:
// checking such a State again needs its tag, which is the one made a moment
// before for the same user and time under the same key, so it is recalled
// instead of hashed again. Only an exact user and time text find a tag; the
// caller still compares it in constant time with the one the State carries,
// and whatever is not found here (a State of another server, one pushed out
// by later ones, a user name too long to keep) takes the full HMAC.
//
// A fixed table of slots, one place per user and time by their hash; a new
// tag takes the place of whatever was there. Slots are guarded by a few
// locks shared among them, so threads of one instance may remember and
// recall at once.
#ifndef KVT_TAG_MEMORY_H
#define KVT_TAG_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace kvt {

class TagMemory {
 public:
  static constexpr size_t kTagChars = 32;  // a State's tag as hexadecimal text
  static constexpr size_t kUserMax = 64;   // longer user names are not kept
  static constexpr size_t kWhenMax = 19;   // the digits of a time that fits

  // A memory of slots places (a power of two).
  explicit TagMemory(size_t slots);

  // Keeps tag (kTagChars characters) as the one for user at when; a user
  // or time too long to keep leaves the memory unchanged.
  void remember(std::string_view user, std::string_view when, const char *tag);
  // Copies into tag (kTagChars characters) what was kept for exactly this
  // user and when; false, tag untouched, when nothing is.
  bool recall(std::string_view user, std::string_view when, char *tag) const;

 private:
  struct Slot {
    uint8_t user_len = 0;
    uint8_t when_len = 0;  // 0: empty
    char user[kUserMax];
    char when[kWhenMax];
    char tag[kTagChars];
  };
  static constexpr size_t kLocks = 64;

  size_t place(std::string_view user, std::string_view when) const;
  std::mutex &lock_of(size_t place) const { return locks_[place & (kLocks - 1)]; }

  size_t mask_;
  std::unique_ptr<Slot[]> slots_;
  mutable std::unique_ptr<std::mutex[]> locks_;
};

}  // namespace kvt

#endif
