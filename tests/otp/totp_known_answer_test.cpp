// RFC 6238 Appendix B: the reference codes for SHA-1, SHA-256 and SHA-512
// (30-second steps, 8 digits), through every call that makes codes.
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "sc_otp.h"
#include "support/scoped_env.h"
#include "zendra_otp.h"

namespace {

// The seeds of Appendix B: the ASCII digits "1234567890" repeated to 20,
// 32 and 64 bytes.
const std::string kSeedSha1 = "12345678901234567890";
const std::string kSeedSha256 = "12345678901234567890123456789012";
const std::string kSeedSha512 = "1234567890123456789012345678901234567890123456789012345678901234";

struct Vector {
  long long time;
  const char *sha1;
  const char *sha256;
  const char *sha512;
};

constexpr Vector kVectors[] = {
    {59, "94287082", "46119246", "90693936"},
    {1111111109, "07081804", "68084774", "25091201"},
    {1111111111, "14050471", "67062674", "99943326"},
    {1234567890, "89005924", "91819424", "93441116"},
    {2000000000, "69279037", "90698825", "38618901"},
    {20000000000, "65353130", "77737706", "47863826"},
};

const unsigned char *bytes(const std::string &text) { return reinterpret_cast<const unsigned char *>(text.data()); }

std::string generate(const std::string &seed, long long time, int algorithm) {
  char otp[16] = "untouched";
  EXPECT_EQ(generateTOTP(bytes(seed), static_cast<int>(seed.size()), time, 30, 8, algorithm, otp), 0);
  return otp;
}

void PrintTo(const Vector &v, std::ostream *os) { *os << "time " << v.time; }

class Rfc6238 : public testing::TestWithParam<Vector> {};

TEST_P(Rfc6238, HardwareTokenCodesMatchEachHash) {
  const Vector &v = GetParam();
  EXPECT_EQ(generate(kSeedSha1, v.time, SC_OTP_ALG_SHA1), v.sha1);
  EXPECT_EQ(generate(kSeedSha256, v.time, SC_OTP_ALG_SHA256), v.sha256);
  EXPECT_EQ(generate(kSeedSha512, v.time, SC_OTP_ALG_SHA512), v.sha512);
}

TEST_P(Rfc6238, HardwareTokenAcceptsItsOwnCodeWithNoDrift) {
  const Vector &v = GetParam();
  int offset = -9999;
  EXPECT_EQ(verifyTOTP(v.sha512, bytes(kSeedSha512), 64, v.time, 30, 8, 0, 0, SC_OTP_ALG_SHA512, &offset), 1);
  EXPECT_EQ(offset, 0);
}

// The software token hashes with SHA-256: the 32-byte seed as text gives
// the SHA-256 column at the clock KVT_OTP_FAKE_TIME sets.
TEST_P(Rfc6238, SoftwareTokenWithPeriodMatchesSha256) {
  const Vector &v = GetParam();
  kvt::test::ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, std::to_string(v.time));
  char otp[16] = {};
  ASSERT_EQ(KVT_OTPAPI_GenerateTOTP_With_ExpireTime(bytes(kSeedSha256), 8, otp, 8, 0, 30), KVT_OTPAPI_OK);
  EXPECT_STREQ(otp, v.sha256);
}

// With 60-second steps, twice the vector's time falls in the step of the
// same number.
TEST_P(Rfc6238, SoftwareTokenSixtySecondStepMatchesSha256) {
  const Vector &v = GetParam();
  kvt::test::ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, std::to_string(2 * v.time));
  char otp[16] = {};
  ASSERT_EQ(KVT_OTPAPI_GenerateTOTP(bytes(kSeedSha256), 8, otp, 8, 0), KVT_OTPAPI_OK);
  EXPECT_STREQ(otp, v.sha256);
}

INSTANTIATE_TEST_SUITE_P(AppendixB, Rfc6238, testing::ValuesIn(kVectors),
                         [](const auto &info) { return "T" + std::to_string(info.param.time); });

}  // namespace
