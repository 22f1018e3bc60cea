// HEX2BIN and generateTOTP: what they accept, and that a refusal leaves the
// caller's buffer as it was.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

#include "sc_otp.h"

namespace {

// text is decoded, result is what HEX2BIN must return, and bytes is what must land in the buffer.
struct HexCase {
  std::string text;
  int result;
  std::vector<unsigned char> bytes;
};

// Long inputs are printed by their length instead of in full.
void PrintTo(const HexCase &c, std::ostream *os) {
  if (c.text.size() > 16)
    *os << c.text.size() << " hex digits";
  else
    *os << '"' << c.text << '"';
}

class Hex2Bin : public testing::TestWithParam<HexCase> {};

// The buffer is filled with 0xa5 and has 8 spare bytes past the key maximum. Every byte past the
// decoded count must keep the fill, so a refused input may write nothing at all.
TEST_P(Hex2Bin, DecodesOrRefusesWholly) {
  const HexCase &c = GetParam();
  unsigned char bin[SC_OTP_MAX_KEY_BYTES + 8];
  std::memset(bin, 0xa5, sizeof bin);
  EXPECT_EQ(HEX2BIN(c.text.c_str(), bin), c.result);
  // A result of -1 or 0 means nothing is expected in the buffer.
  const size_t written = c.result > 0 ? static_cast<size_t>(c.result) : 0;
  EXPECT_EQ(std::vector<unsigned char>(bin, bin + written), c.bytes);
  for (size_t i = written; i < sizeof bin; ++i) ASSERT_EQ(bin[i], 0xa5) << "byte " << i << " written";
}

// "3132" gives 2 bytes, mixed case decodes, and empty gives 0. Odd length, non-hex, a space or a
// "0x" prefix gives -1. 128 digits give 64 bytes, but 130 digits are refused whole rather than cut
// short.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hex2Bin,
    testing::Values(HexCase{"3132", 2, {0x31, 0x32}}, HexCase{"00fFaB", 3, {0x00, 0xff, 0xab}}, HexCase{"", 0, {}},
                    HexCase{"123", -1, {}}, HexCase{"zz", -1, {}}, HexCase{"12 4", -1, {}},
                    HexCase{"0x12", -1, {}}, HexCase{std::string(128, 'e'), 64, std::vector<unsigned char>(64, 0xee)},
                    HexCase{std::string(130, 'e'), -1, {}}));

TEST(Hex2Bin, NullArgumentsAreRefused) {
  unsigned char bin[4] = {};
  EXPECT_EQ(HEX2BIN(nullptr, bin), -1);
  EXPECT_EQ(HEX2BIN("00", nullptr), -1);
}

// Each case breaks one argument. Each must return -1 and leave the output text as it was.
TEST(GenerateTotp, RefusalLeavesTheOutputAlone) {
  const unsigned char key[] = "12345678901234567890";
  struct Case {
    const char *name;
    int key_len;
    long long time;
    int period;
    int digits;
    int algorithm;
  };
  const Case cases[] = {
      {"empty key", 0, 59, 30, 6, 1},      {"period 0", 20, 59, 0, 6, 1},    {"negative time", 20, -1, 30, 6, 1},
      {"length 0", 20, 59, 30, 0, 1},      {"length 11", 20, 59, 30, 11, 1}, {"algorithm 0", 20, 59, 30, 6, 0},
      {"algorithm 4", 20, 59, 30, 6, 4},
  };
  for (const Case &c : cases) {
    char otp[16] = "untouched";
    EXPECT_EQ(generateTOTP(key, c.key_len, c.time, c.period, c.digits, c.algorithm, otp), -1) << c.name;
    EXPECT_STREQ(otp, "untouched") << c.name;
  }
  // A null key or a null output is refused in the same way.
  char otp[16] = "untouched";
  EXPECT_EQ(generateTOTP(nullptr, 20, 59, 30, 6, 1, otp), -1);
  EXPECT_EQ(generateTOTP(key, 20, 59, 30, 6, 1, nullptr), -1);
  EXPECT_STREQ(otp, "untouched");
}

// Codes keep their leading zeros and take exactly the length asked for.
TEST(GenerateTotp, CodesAreZeroPaddedToTheirLength) {
  const unsigned char key[] = "12345678901234567890";
  char otp[16] = {};
  ASSERT_EQ(generateTOTP(key, 20, 1111111109, 30, 8, SC_OTP_ALG_SHA1, otp), 0);
  EXPECT_STREQ(otp, "07081804");  // RFC 6238
  ASSERT_EQ(generateTOTP(key, 20, 1111111109, 30, 10, SC_OTP_ALG_SHA1, otp), 0);
  EXPECT_EQ(std::strlen(otp), 10u);
  EXPECT_STREQ(otp + 2, "07081804");
  ASSERT_EQ(generateTOTP(key, 20, 1111111109, 30, 1, SC_OTP_ALG_SHA1, otp), 0);
  EXPECT_STREQ(otp, "4");
}

}  // namespace
