// Secrets compared and wiped: every size the tags, OTPs and keys come in,
// and a difference in any bit of any byte, whole words and the tail alike.
#include "secret_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace {

TEST(SecretBytes, SameOnlyWhenEveryBitIsTheSame) {
  for (size_t size = 0; size <= 40; ++size) {
    std::array<unsigned char, 40> a{}, b{};
    for (size_t i = 0; i < size; ++i) a[i] = b[i] = static_cast<unsigned char>(0x5a + 7 * i);
    EXPECT_TRUE(kvt::same_secret(a.data(), b.data(), size)) << size;
    for (size_t i = 0; i < size; ++i)
      for (int bit = 0; bit < 8; ++bit) {
        b[i] ^= static_cast<unsigned char>(1u << bit);
        EXPECT_FALSE(kvt::same_secret(a.data(), b.data(), size)) << "size " << size << ", byte " << i << ", bit " << bit;
        b[i] ^= static_cast<unsigned char>(1u << bit);
      }
    // Bytes past the size do not count.
    if (size < 40) {
      b[size] ^= 1;
      EXPECT_TRUE(kvt::same_secret(a.data(), b.data(), size)) << size;
    }
  }
}

TEST(SecretBytes, WipeClearsExactlyTheSizeGiven) {
  std::array<unsigned char, 48> secret;
  secret.fill(0xa5);
  kvt::wipe(secret.data() + 3, 37);
  for (size_t i = 0; i < secret.size(); ++i) EXPECT_EQ(secret[i], i >= 3 && i < 40 ? 0 : 0xa5) << i;
}

}  // namespace
