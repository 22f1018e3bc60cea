// KVT_OTPAPI_GenerateTOTP: its arguments, its 60-second step and its clock.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "sc_otp.h"
#include "support/scoped_env.h"
#include "zendra_otp.h"

namespace {

using kvt::test::ScopedEnv;

// A string literal, so sizeof counts its closing NUL; the token call itself reads the key up to
// that NUL.
const unsigned char kKey[] = "member-secret-key";

// EXPECT rather than ASSERT because the helper returns a value; on failure it returns the empty
// string, which then fails the comparisons.
std::string software_code(int length = 6, int offset = 0) {
  char otp[16] = {};
  EXPECT_EQ(KVT_OTPAPI_GenerateTOTP(kKey, length, otp, length, offset), KVT_OTPAPI_OK);
  return otp;
}

TEST(SoftwareToken, CodeHoldsForSixtySecondsOfTheFakeClock) {
  std::string first, last, next;
  {
    // 1700000040 = 28333334 × 60, so 1700000040 through 1700000099 make one step and 1700000100
    // starts the next.
    ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, "1700000040");  // first second of a step
    first = software_code();
  }
  {
    ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, "1700000099");
    last = software_code();
  }
  {
    ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, "1700000100");
    next = software_code();
    // At 1700000100, an offset of -60 puts the clock at 1700000040, in the first step.
    EXPECT_EQ(software_code(6, -60), first);  // the offset moves the clock
  }
  EXPECT_EQ(first, last);
  EXPECT_NE(first, next);
}

// Without the fake clock the call follows the system clock (SHA-256, as the
// hardware call computes it for the same key and time).
TEST(SoftwareToken, RealClockWithoutFakeTime) {
  // std::nullopt removes the variable for this scope, so the call falls back to the system clock.
  ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, std::nullopt);
  // The call may cross a step boundary between the two readings, so its code must equal the code
  // at before or the code at after.
  const long long before = std::time(nullptr);
  const std::string code = software_code();
  const long long after = std::time(nullptr);
  char at_before[8] = {}, at_after[8] = {};
  // Drops the literal's closing NUL.
  const int key_len = static_cast<int>(sizeof kKey - 1);
  ASSERT_EQ(generateTOTP(kKey, key_len, before, 60, 6, SC_OTP_ALG_SHA256, at_before), 0);
  ASSERT_EQ(generateTOTP(kKey, key_len, after, 60, 6, SC_OTP_ALG_SHA256, at_after), 0);
  EXPECT_TRUE(code == at_before || code == at_after) << code;
}

TEST(SoftwareToken, BadFakeClockIsAnErrorNotTheRealClock) {
  // Refused are a word, trailing text, a leading space, and 20 digits, which is beyond any long
  // long.
  for (const char *bad : {"soon", "1700000000x", " 1700000000", "99999999999999999999"}) {
    ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, bad);
    // Preset text proves by STREQ that a refused call writes nothing.
    char otp[16] = "untouched";
    EXPECT_EQ(KVT_OTPAPI_GenerateTOTP(kKey, 6, otp, 6, 0), KVT_OTPAPI_ERR_CLOCK) << bad;
    EXPECT_STREQ(otp, "untouched");
  }
}

TEST(SoftwareToken, RefusalLeavesTheOutputAlone) {
  ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, "1700000000");
  const unsigned char empty[] = "";
  struct Case {
    const char *name;
    const unsigned char *key;
    int length;
    int max_len;
    int offset;
    int period;
  };
  // "time before the epoch" puts the clock at 1700000000 - 1700000001 = -1. "length 11" is refused
  // even with room for 15.
  const Case cases[] = {
      {"null key", nullptr, 6, 6, 0, 60},
      {"empty key", empty, 6, 6, 0, 60},
      {"output too short", kKey, 6, 5, 0, 60},
      {"length 0", kKey, 0, 6, 0, 60},
      {"length 11", kKey, 11, 15, 0, 60},
      {"period 0", kKey, 6, 6, 0, 0},
      {"time before the epoch", kKey, 6, 6, -1700000001, 60},
  };
  for (const Case &c : cases) {
    char otp[16] = "untouched";
    EXPECT_EQ(KVT_OTPAPI_GenerateTOTP_With_ExpireTime(c.key, c.length, otp, c.max_len, c.offset, c.period),
              KVT_OTPAPI_ERR_ARGUMENT)
        << c.name;
    EXPECT_STREQ(otp, "untouched") << c.name;
  }
  EXPECT_EQ(KVT_OTPAPI_GenerateTOTP(kKey, 6, nullptr, 6, 0), KVT_OTPAPI_ERR_ARGUMENT);
}

// The output takes the code and its NUL only: nothing past otp_length + 1.
TEST(SoftwareToken, WritesOnlyTheCodeAndItsTerminator) {
  ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, "1700000000");
  char otp[32];
  // Filled with 'x' so any byte written past otp[6] shows.
  std::memset(otp, 'x', sizeof otp);
  ASSERT_EQ(KVT_OTPAPI_GenerateTOTP(kKey, 6, otp, 6, 0), KVT_OTPAPI_OK);
  EXPECT_EQ(otp[6], '\0');
  for (size_t i = 7; i < sizeof otp; ++i) ASSERT_EQ(otp[i], 'x') << i;
}

// A key ends at its first zero byte, as a C text does.
TEST(SoftwareToken, KeyEndsAtItsFirstZeroByte) {
  ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, "1700000000");
  // The array holds "member", a zero byte, then "tail"; it must give the same code as plain
  // "member".
  const unsigned char with_tail[] = "member\0tail";
  const unsigned char without_tail[] = "member";
  char a[8] = {}, b[8] = {};
  ASSERT_EQ(KVT_OTPAPI_GenerateTOTP(with_tail, 6, a, 6, 0), KVT_OTPAPI_OK);
  ASSERT_EQ(KVT_OTPAPI_GenerateTOTP(without_tail, 6, b, 6, 0), KVT_OTPAPI_OK);
  EXPECT_STREQ(a, b);
}

}  // namespace
