// The SQL escape function of the modules.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "support/module_fixture.h"

namespace {

using EscapeFunc = size_t (*)(char *, size_t, const char *);

// One table row: the string given to the escape function, the output size passed to it (terminator
// included), and the text it must leave in the buffer.
struct EscapeCase {
  const char *input;
  size_t outlen;
  const char *expected;
};

// Lets a failing row print as its input and size rather than as raw bytes.
void PrintTo(const EscapeCase &c, std::ostream *os) { *os << "\"" << c.input << "\" in " << c.outlen; }

class EscapeTable : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTable, EscapesUnderTheDefaultSafeSet) {
  const EscapeCase &c = GetParam();
  for (const char *fn : {"otp_escape_func", "double_escape_func"}) {
    // The first letter of the function name picks the module it is looked up in, so each row is
    // checked against both modules' escape functions.
    auto escape = kvt::test::symbol<EscapeFunc>(fn[0] == 'o' ? "Kvtotp" : "Kvtdouble", fn);
    ASSERT_NE(escape, nullptr);
    // Eight '#' bytes beyond the stated size act as a guard, so an overrun shows up as a changed
    // guard instead of corrupting memory.
    std::string out(c.outlen + 8, '#');
    size_t n = escape(out.data(), c.outlen, c.input);
    EXPECT_EQ(std::string(out.c_str()), c.expected) << fn << " input \"" << c.input << "\"";
    // The return value must be the number of characters written, not counting the terminator.
    EXPECT_EQ(n, strlen(c.expected));
    EXPECT_EQ(out[c.outlen], '#') << "wrote past the output size";
  }
}

// Unsafe bytes become '=' plus two uppercase hex digits, and high bytes pass through unchanged;
// either way the byte is kept only if three characters plus the terminator fit. For example, "a'"
// in 4 writes 'a', leaving room 3, which is too little for "=27" and a terminator, so the output
// is "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTable,
    ::testing::Values(EscapeCase{"O'Neil", 64, "O=27Neil"},                   // quote escaped
                      EscapeCase{"\t", 64, "=09"},                            // control byte
                      EscapeCase{"\xC3", 64, "\xC3"},                         // high byte passes
                      EscapeCase{"a b/c.d-e_f:g@h", 64, "a b/c.d-e_f:g@h"},   // whole safe set
                      EscapeCase{"\x7F;\"\\%", 64, "=7F=3B=22=5C=25"},        // unsafe printables
                      EscapeCase{"ab", 3, "ab"},                              // exactly fits
                      EscapeCase{"abc", 3, "ab"},                             // stops when full
                      EscapeCase{"'", 3, ""},                                 // escape needs room 4
                      EscapeCase{"'", 4, "=27"},                              // ... and gets it
                      EscapeCase{"a'", 4, "a"},                               // partial escape never written
                      EscapeCase{"\xC3\xA9", 4, "\xC3"},                      // high byte needs room 4
                      EscapeCase{"x", 1, ""}));                               // only the terminator fits

// With size 0 not even a terminator fits, so the buffer is never touched and 0 is returned.
TEST(Escape, ZeroSizedOutputIsLeftAlone) {
  auto escape = kvt::test::symbol<EscapeFunc>("Kvtotp", "otp_escape_func");
  char out = '#';
  EXPECT_EQ(escape(&out, 0, "abc"), 0u);
  EXPECT_EQ(out, '#');
}

}  // namespace
