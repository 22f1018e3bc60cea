// The OTP generator, with scripted random words.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/module_fixture.h"

namespace {

using GetRandom = void (*)(char *, size_t, int);

// Scripted words replace the random source for one call. Afterwards every word must have been
// used, and the script is cleared so later draws are random again.
std::string generate(size_t length, int kind, const std::vector<uint32_t> &words = {}) {
  if (!words.empty()) aaad_rand_script(words.data(), words.size());
  char out[256];
  // Filling the buffer with 'x' means an output the generator never wrote or terminated shows up
  // as x's instead of as stale bytes.
  memset(out, 'x', sizeof out);
  kvt::test::symbol<GetRandom>("Kvtotp", "otp_get_random")(out, length, kind);
  std::string s = out;
  EXPECT_EQ(aaad_rand_script_remaining(), 0u) << "words left over for " << s;
  aaad_rand_script(nullptr, 0);
  return s;
}

// A word whose bytes, lowest first, are b0..b3.
uint32_t word(uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
  // b3 is widened before the 24-bit shift; as a promoted int, a byte of 0x80 or more shifted that
  // far would overflow.
  return b0 | b1 << 8 | b2 << 16 | static_cast<uint32_t>(b3) << 24;
}

struct Draw {
  const char *why;
  size_t length;
  int kind;
  std::vector<uint32_t> words;
  const char *expected;
};

void PrintTo(const Draw &d, std::ostream *os) { *os << d.why; }

class Generator : public ::testing::TestWithParam<Draw> {};

TEST_P(Generator, MapsScriptedWords) {
  const Draw &d = GetParam();
  EXPECT_EQ(generate(d.length, d.kind, d.words), d.expected);
}

// Bytes are used in order across words: six digits take the four bytes of one word and two bytes
// of the next. The symbol index follows the list in the property test, where 52 is '0', 62 '~' and
// 63 '!'. A draw failing its kind's rule, such as "ab" for kind 2, is redrawn from the next word.
// The signed case fits -128, -1 and -10 taken by magnitude modulo 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, Generator,
    ::testing::Values(
        Draw{"digits lowest byte first", 6, 1, {word(1, 2, 3, 4), word(5, 6)}, "123456"},
        Draw{"two fives become five four", 2, 1, {word(5, 5)}, "54"},
        Draw{"two zeros become zero one", 3, 1, {word(0, 0, 0)}, "010"},
        Draw{"bytes read as signed", 3, 1, {word(0x80, 0xFF, 0xF6)}, "810"},
        Draw{"letters a a become a b", 2, 2, {word(0, 0), word(0, 52)}, "a0"},
        Draw{"kind 2 redraws without a letter", 2, 2, {word(52, 53), word(26, 61)}, "A9"},
        Draw{"kind 3 needs a special", 3, 3, {word(0, 52, 53), word(0, 52, 62)}, "a0~"},
        Draw{"specials step back in their list", 4, 7, {word(0, 52, 62, 62)}, "a0~!"},
        Draw{"upper A A become A B", 4, 3, {word(26, 26, 52, 63)}, "AB0!"},
        Draw{"second special of the list steps to the first", 4, 3, {word(0, 52, 63, 63)}, "a0!~"}));

// Without a script, the draws are random. Each OTP must use only listed symbols and no character
// may repeat its neighbour. Kind 1 must be digits only, kind 2 letters and digits, and kind 3
// letters, digits and specials.
TEST(GeneratorProperties, RandomOtpsKeepTheirRules) {
  const std::string symbols =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789~!@#^&*()-_=+[{]}|.?";
  for (int kind : {1, 2, 3}) {
    for (int i = 0; i < 300; ++i) {
      std::string otp = generate(8, kind);
      ASSERT_EQ(otp.size(), 8u);
      bool letter = false, digit = false, special = false;
      for (size_t k = 0; k < otp.size(); ++k) {
        char c = otp[k];
        ASSERT_NE(symbols.find(c), std::string::npos) << otp;
        if (k) {
          ASSERT_NE(c, otp[k - 1]) << otp;
        }
        letter |= isalpha(static_cast<unsigned char>(c)) != 0;
        digit |= isdigit(static_cast<unsigned char>(c)) != 0;
        special |= !isalnum(static_cast<unsigned char>(c));
      }
      bool rule = kind == 1 ? digit && !letter && !special
                  : kind == 2 ? letter && digit && !special
                              : letter && digit && special;
      EXPECT_TRUE(rule) << "kind " << kind << ": " << otp;
    }
  }
}

// Kind 2 needs two characters and kind 3 needs three, so shorter lengths give an empty string.
// Length 256 leaves no room for the terminator in a 256-byte buffer, and length 0 gives nothing.
TEST(GeneratorProperties, LengthsThatCannotMeetTheRuleGiveNothing) {
  EXPECT_EQ(generate(1, 2), "");
  EXPECT_EQ(generate(2, 3), "");
  EXPECT_EQ(generate(256, 1), "");
  EXPECT_EQ(generate(0, 1), "");
}

}  // namespace
