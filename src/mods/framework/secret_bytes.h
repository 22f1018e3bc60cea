// Secrets in memory (OTPs, keys, hash states, State tags): wiped once used,
// and compared in a time that tells nothing of where they differ.
#ifndef KVT_SECRET_BYTES_H
#define KVT_SECRET_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvt {

// explicit_bzero is a memset the compiler may not leave out: it wipes as
// surely as a byte-by-byte volatile loop, at the cost of a memset.
inline void wipe(void *secret, size_t size) noexcept { explicit_bzero(secret, size); }

// True when the size bytes at a and b are the same. Every word is read and
// the differences gathered before the one test; the empty asm makes the
// gathered value opaque to the compiler, so it cannot test (and stop) early.
inline bool same_secret(const void *a, const void *b, size_t size) noexcept {
  const auto *x = static_cast<const unsigned char *>(a);
  const auto *y = static_cast<const unsigned char *>(b);
  uint64_t differ = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t u, v;
    memcpy(&u, x + i, 8);
    memcpy(&v, y + i, 8);
    differ |= u ^ v;
    __asm__("" : "+r"(differ));
  }
  for (; i < size; ++i) {
    differ |= static_cast<uint64_t>(x[i] ^ y[i]);
    __asm__("" : "+r"(differ));
  }
  return differ == 0;
}

}  // namespace kvt

#endif
