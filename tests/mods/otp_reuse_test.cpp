// The reuse test, the reading back of escaped values, and the masking of
// secrets in a database's error texts.
#include <gtest/gtest.h>

#include <ostream>

#include "mask.h"
#include "otp_reuse.h"

namespace {

using kvt::CompareRule;
using kvt::otp_reused;

// One row of the reuse table. The previous value is given as stored, with escapes, and the typed
// value is raw, so each row also checks that the escape is read back before the two are compared.
struct ReuseCase {
  const char *why;
  const char *previous;  // as stored: escaped
  const char *typed;
  CompareRule rule;
  bool reused;
};

// Lets gtest name a failing row by its why text instead of printing the struct's bytes.
void PrintTo(const ReuseCase &c, std::ostream *os) { *os << c.why; }

class Reuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(Reuse, RefusesEveryFormTheCompareRuleTakes) {
  const ReuseCase &c = GetParam();
  // The typed OTP is the third member of the braced value, after null and an empty string, so only
  // the typed text changes between rows.
  EXPECT_EQ(otp_reused(c.previous, {nullptr, "", c.typed}, c.rule), c.reused);
}

// With a first field of 0 the values are compared whole. With 4, the second field picks the first
// four characters (true) or the last four (false), as the rows below show.
constexpr CompareRule kWhole{0, false, 6};
constexpr CompareRule kLastFour{4, false, 6};
constexpr CompareRule kFirstFour{4, true, 6};

// A typed value of five characters is still compared whole under kLastFour, so "23456" does not
// match. A stored value equal to the typed one as written also counts as reused, even where "=12"
// inside it could read as an escape. An empty stored value matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reuse,
    ::testing::Values(ReuseCase{"whole", "123456", "123456", kWhole, true},
                      ReuseCase{"another OTP", "123456", "123457", kWhole, false},
                      ReuseCase{"last four", "123456", "3456", kLastFour, true},
                      ReuseCase{"last four, other digits", "123456", "3457", kLastFour, false},
                      ReuseCase{"first four", "123456", "1234", kFirstFour, true},
                      ReuseCase{"last four without the partial rule", "123456", "3456", kWhole, false},
                      ReuseCase{"five characters are compared whole", "123456", "23456", kLastFour, false},
                      ReuseCase{"escaped, typed as it was", "a=27b=3D!x", "a'b=!x", kWhole, true},
                      ReuseCase{"escaped, last four", "ab=26c=3Ddx", "&c=d", CompareRule{4, false, 6}, true},
                      ReuseCase{"stored unescaped with = in it", "ab=12c", "ab=12c", kWhole, true},
                      ReuseCase{"nothing accepted yet", "", "123456", kWhole, false}));

// An escape is "=" followed by two upper-case hex digits, so "=27" gives "'", "=09" a tab and
// "=3D" "=". A cut-short escape, non-hex digits and lower-case digits are kept as written, and
// null reads back as empty.
TEST(Unescaped, ReadsTheEscapesFormsBack) {
  EXPECT_EQ(kvt::unescaped("O=27Neil=09=3D"), "O'Neil\t=");
  EXPECT_EQ(kvt::unescaped("=2"), "=2");
  EXPECT_EQ(kvt::unescaped("=zz=4"), "=zz=4");
  EXPECT_EQ(kvt::unescaped("=4a"), "=4a") << "the escape writes upper-case digits only";
  EXPECT_EQ(kvt::unescaped(nullptr), "");
}

TEST(MaskDatabaseError, HidesSecretsWholeEscapedAndCutShort) {
  struct Case {
    const char *error;
    const char *shown;
  } cases[] = {
      {"Duplicate entry 'ab1234' for key 'PRIMARY'", "Duplicate entry 'ab****' for key 'PRIMARY'"},
      {"near '= 'xxxx12...' at line 1", "near '= 'xxxx**...' at line 1"},
      {"near '= 'xxxx123' at line 1", "near '= 'xxxx***' at line 1"},
      {"near 'x=27y' at line 1", "near '*****' at line 1"},
      {"Data truncated for column 'count' at row 1", "Data truncated for column 'count' at row 1"},
  };
  // Both secrets are masked with one asterisk per character wherever they appear. This covers a
  // whole secret ("ab1234" to "ab****") and a prefix the database cut short ("12..." and "123").
  // It also covers an escaped secret: "x=27y" becomes five asterisks, one per stored character.
  // Text holding no secret is left as it is.
  for (const Case &c : cases) EXPECT_EQ(kvt::mask_database_error(c.error, {"1234", "x'y"}), c.shown) << c.error;
}

}  // namespace
