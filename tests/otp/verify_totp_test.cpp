// verifyTOTP: the window of steps searched, the drift it reports, and what it
// leaves alone when it answers no.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "sc_otp.h"

namespace {

constexpr int kNoDriftStored = -9999;  // what a caller keeps in the offset before asking
const unsigned char kKey[] = "\x3a\x5c\x01\xf0\x77\x00\x12\x9e\xab\xcd\xef\x10\x20\x30\x40\x50\x60\x70\x80\x90";
constexpr int kKeyLen = 20;
constexpr long long kNow = 1700000000;

std::string code_at(long long time, int period = 60, int digits = 6, int algorithm = SC_OTP_ALG_SHA256) {
  char otp[16] = {};
  EXPECT_EQ(generateTOTP(kKey, kKeyLen, time, period, digits, algorithm, otp), 0);
  return otp;
}

struct WindowCase {
  int drift;   // steps between the token's clock and ours
  int window;
  bool valid;
};

void PrintTo(const WindowCase &c, std::ostream *os) { *os << "drift " << c.drift << " window " << c.window; }

class VerifyWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(VerifyWindow, FindsDriftInsideTheWindowOnly) {
  const WindowCase &c = GetParam();
  const std::string typed = code_at(kNow + 60LL * c.drift);
  int offset = kNoDriftStored;
  EXPECT_EQ(verifyTOTP(typed.c_str(), kKey, kKeyLen, kNow, 60, 6, 0, c.window, SC_OTP_ALG_SHA256, &offset),
            c.valid ? 1 : 0);
  EXPECT_EQ(offset, c.valid ? c.drift : kNoDriftStored);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyWindow,
                         testing::Values(WindowCase{0, 0, true}, WindowCase{1, 0, false}, WindowCase{-1, 0, false},
                                         WindowCase{1, 1, true}, WindowCase{-1, 1, true}, WindowCase{3, 3, true},
                                         WindowCase{-3, 3, true}, WindowCase{4, 3, false}, WindowCase{-4, 3, false},
                                         WindowCase{-60, 60, true}, WindowCase{61, 60, false}),
                         [](const auto &info) {
                           const WindowCase &c = info.param;
                           return (c.drift < 0 ? "Minus" + std::to_string(-c.drift) : std::to_string(c.drift)) +
                                  "In" + std::to_string(c.window);
                         });

TEST(VerifyTotp, PeriodAndAlgorithmComeFromTheCaller) {
  const std::string typed = code_at(kNow + 2 * 30, 30, 8, SC_OTP_ALG_SHA512);
  int offset = kNoDriftStored;
  EXPECT_EQ(verifyTOTP(typed.c_str(), kKey, kKeyLen, kNow, 30, 8, 0, 2, SC_OTP_ALG_SHA512, &offset), 1);
  EXPECT_EQ(offset, 2);
  // The same code under another hash, period or length is not the token's.
  offset = kNoDriftStored;
  EXPECT_EQ(verifyTOTP(typed.c_str(), kKey, kKeyLen, kNow, 30, 8, 0, 2, SC_OTP_ALG_SHA1, &offset), 0);
  EXPECT_EQ(verifyTOTP(typed.c_str(), kKey, kKeyLen, kNow, 60, 8, 0, 2, SC_OTP_ALG_SHA512, &offset), 0);
  EXPECT_EQ(verifyTOTP(typed.c_str(), kKey, kKeyLen, kNow, 30, 6, 0, 2, SC_OTP_ALG_SHA512, &offset), 0);
  EXPECT_EQ(offset, kNoDriftStored);
}

// Steps are counted from t0: at kNow + 15 with t0 15 the counter is kNow's.
TEST(VerifyTotp, StepsCountFromTheStartTime) {
  const std::string typed = code_at(kNow);
  int offset = kNoDriftStored;
  EXPECT_EQ(verifyTOTP(typed.c_str(), kKey, kKeyLen, kNow + 15, 60, 6, 15, 0, SC_OTP_ALG_SHA256, &offset), 1);
  EXPECT_EQ(offset, 0);
}

// Near the start of time the window stops at step 0 instead of wrapping.
TEST(VerifyTotp, WindowStopsAtTheFirstStep) {
  const std::string first = code_at(0);
  int offset = kNoDriftStored;
  EXPECT_EQ(verifyTOTP(first.c_str(), kKey, kKeyLen, 130, 60, 6, 0, 5, SC_OTP_ALG_SHA256, &offset), 1);
  EXPECT_EQ(offset, -2);
}

// The search runs outwards from the check time, so a code of the previous
// step is reported as one step behind, however wide the window.
TEST(VerifyTotp, ReportsTheNearestStep) {
  const std::string typed = code_at(kNow - 60);
  int offset = kNoDriftStored;
  ASSERT_EQ(verifyTOTP(typed.c_str(), kKey, kKeyLen, kNow, 60, 6, 0, 10, SC_OTP_ALG_SHA256, &offset), 1);
  EXPECT_EQ(offset, -1);
}

TEST(VerifyTotp, BadArgumentsAnswerNoAndLeaveTheOffset) {
  const std::string typed = code_at(kNow);
  const char *otp = typed.c_str();
  struct Case {
    const char *name;
    int result;
  };
  int offset = kNoDriftStored;
  const Case cases[] = {
      {"null otp", verifyTOTP(nullptr, kKey, kKeyLen, kNow, 60, 6, 0, 1, 2, &offset)},
      {"null key", verifyTOTP(otp, nullptr, kKeyLen, kNow, 60, 6, 0, 1, 2, &offset)},
      {"empty key", verifyTOTP(otp, kKey, 0, kNow, 60, 6, 0, 1, 2, &offset)},
      {"negative key length", verifyTOTP(otp, kKey, -1, kNow, 60, 6, 0, 1, 2, &offset)},
      {"period 0", verifyTOTP(otp, kKey, kKeyLen, kNow, 0, 6, 0, 1, 2, &offset)},
      {"length 0", verifyTOTP("", kKey, kKeyLen, kNow, 60, 0, 0, 1, 2, &offset)},
      {"length 11", verifyTOTP("12345678901", kKey, kKeyLen, kNow, 60, 11, 0, 1, 2, &offset)},
      {"typed shorter than length", verifyTOTP(otp, kKey, kKeyLen, kNow, 60, 7, 0, 1, 2, &offset)},
      {"negative window", verifyTOTP(otp, kKey, kKeyLen, kNow, 60, 6, 0, -1, 2, &offset)},
      {"algorithm 0", verifyTOTP(otp, kKey, kKeyLen, kNow, 60, 6, 0, 1, 0, &offset)},
      {"algorithm 4", verifyTOTP(otp, kKey, kKeyLen, kNow, 60, 6, 0, 1, 4, &offset)},
      {"time before start", verifyTOTP(otp, kKey, kKeyLen, 10, 60, 6, 11, 1, 2, &offset)},
      {"null offset", verifyTOTP(otp, kKey, kKeyLen, kNow, 60, 6, 0, 1, 2, nullptr)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, 0) << c.name;
  EXPECT_EQ(offset, kNoDriftStored);
}

}  // namespace
