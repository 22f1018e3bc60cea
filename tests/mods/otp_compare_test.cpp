// Comparing typed OTPs with expected ones.
#include <gtest/gtest.h>

#include <ostream>

#include "otp_compare.h"

namespace {

using kvt::compare_otp;
using kvt::CompareRule;
using kvt::Match;

// Each case pairs an expected OTP and a typed value with the rule, and gives the outcome
// compare_otp must return.
struct CompareCase {
  const char *expected;
  const char *typed;
  CompareRule rule;
  Match match;
};

void PrintTo(const CompareCase &c, std::ostream *os) { *os << c.expected << " vs " << c.typed; }

class Compare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Compare, FollowsTheRule) {
  const CompareCase &c = GetParam();
  EXPECT_EQ(compare_otp(c.expected, c.typed, c.rule), c.match);
}

// Going by the cases, the first rule field is a part length, where 0 allows only a full compare.
// The second picks the leading part instead of the trailing one, and the third is the length the
// trailing part is measured from. A 6-digit OTP matches "3456" as its trailing four digits. Five
// typed digits fall back to the full compare, and an empty expected OTP never matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, Compare,
    ::testing::Values(CompareCase{"123456", "123456", {0, false, 6}, Match::kFull},
                      CompareCase{"123456", "123457", {0, false, 6}, Match::kNone},
                      CompareCase{"123456", "3456", {4, false, 6}, Match::kPartial},   // trailing part
                      CompareCase{"123456", "1234", {4, true, 6}, Match::kPartial},    // leading part
                      CompareCase{"123456", "1234", {4, false, 6}, Match::kNone},
                      CompareCase{"123456", "23456", {4, false, 6}, Match::kNone},     // five typed: full compare
                      CompareCase{"123456", "3456", {4, false, 8}, Match::kNone},      // end beyond the OTP
                      CompareCase{"123", "0123", {4, false, 6}, Match::kNone},         // part longer than the OTP
                      CompareCase{"123456", "12345678", {8, true, 6}, Match::kNone},   // forward part longer
                      CompareCase{"", "", {0, false, 6}, Match::kNone}));              // nothing expected

}  // namespace
