// Our codes against oathtool's, over runs of consecutive steps, for each
// hash, several key sizes and lengths, and both token libraries.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "sc_otp.h"
#include "support/oathtool.h"
#include "support/scoped_env.h"
#include "zendra_otp.h"

namespace {

using kvt::test::oathtool_codes;

// Each case compares this many consecutive steps; with a 60-second period that is 40 × 60 = 2400
// seconds of codes.
constexpr int kRun = 40;  // consecutive steps compared per case

// Each case names the same hash twice: algorithm goes to generateTOTP and verifyTOTP, and hash is
// the name oathtool takes.
struct HardwareCase {
  int algorithm;
  const char *hash;
  const char *hex_key;
  long long time;
  int period;
  int digits;
};

// Keys run from 4 bytes ("deadbeef") upwards, and each must decode within SC_OTP_MAX_KEY_BYTES,
// the buffer HEX2BIN fills. Times include 0 and 1800000059, the last second of a 60-second step.
const HardwareCase kHardwareCases[] = {
    {SC_OTP_ALG_SHA1, "sha1", "3132333435363738393031323334353637383930", 1700000000, 60, 6},
    {SC_OTP_ALG_SHA1, "sha1", "00ff10ee20dd30cc40bb", 1699999999, 30, 7},
    {SC_OTP_ALG_SHA256, "sha256", "a3f1c2d4e5b60718293a4b5c6d7e8f9001122334455667788990aabbccddeeff", 1712345678, 60, 6},
    {SC_OTP_ALG_SHA256, "sha256", "00000000000000000000000000000001", 0, 60, 8},
    {SC_OTP_ALG_SHA512, "sha512",
     "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0011223344556677",
     1800000059, 60, 8},
    {SC_OTP_ALG_SHA512, "sha512", "deadbeef", 1234567890, 30, 6},
};

// Gives gtest a readable label for a failing parameter instead of a byte dump.
void PrintTo(const HardwareCase &c, std::ostream *os) {
  *os << c.hash << " key " << c.hex_key << " time " << c.time << " period " << c.period << " digits " << c.digits;
}

class OathtoolHardware : public testing::TestWithParam<HardwareCase> {};

TEST_P(OathtoolHardware, GenerateMatchesOverARunOfSteps) {
  const HardwareCase &c = GetParam();
  unsigned char key[SC_OTP_MAX_KEY_BYTES];
  // The count HEX2BIN returns is the key length; a result of zero or less stops the case before
  // any code is compared.
  const int key_len = HEX2BIN(c.hex_key, key);
  ASSERT_GT(key_len, 0);
  // oathtool starts at the step holding c.time, so expected[i] belongs to c.time + i × period, the
  // time passed below.
  const auto expected = oathtool_codes(c.hash, c.hex_key, c.time, c.period, c.digits, kRun);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kRun));
  for (int i = 0; i < kRun; ++i) {
    char otp[16] = {};
    // 16 bytes hold the longest code here, 8 digits, plus its NUL.
    ASSERT_EQ(generateTOTP(key, key_len, c.time + i * c.period, c.period, c.digits, c.algorithm, otp), 0);
    EXPECT_EQ(otp, expected[i]) << "step " << i;
  }
}

// A code oathtool made d steps after the check time is found with drift d.
TEST_P(OathtoolHardware, VerifyFindsTheDriftOfOathtoolCodes) {
  const HardwareCase &c = GetParam();
  unsigned char key[SC_OTP_MAX_KEY_BYTES];
  const int key_len = HEX2BIN(c.hex_key, key);
  // The six codes are the steps c.time through c.time + 5 periods. A window of 5 with t0 0 must
  // find each one and report its index as the offset; -9999 shows an offset left unwritten.
  const auto codes = oathtool_codes(c.hash, c.hex_key, c.time, c.period, c.digits, 6);
  ASSERT_EQ(codes.size(), 6u);
  for (int drift = 0; drift < 6; ++drift) {
    int offset = -9999;
    EXPECT_EQ(verifyTOTP(codes[drift].c_str(), key, key_len, c.time, c.period, c.digits, 0, 5, c.algorithm, &offset), 1)
        << "drift " << drift;
    EXPECT_EQ(offset, drift);
  }
}

// Test names read like "sha512_5", the hash plus the case's index in kHardwareCases.
INSTANTIATE_TEST_SUITE_P(Cases, OathtoolHardware, testing::ValuesIn(kHardwareCases),
                         [](const auto &info) { return std::string(info.param.hash) + "_" + std::to_string(info.index); });

struct SoftwareCase {
  const char *name;
  std::string key;  // what the module hands over: key text, or decoded bytes
  long long now;
};

void PrintTo(const SoftwareCase &c, std::ostream *os) { *os << c.name; }

// The software token is HMAC-SHA-256 over 60-second steps of the fake clock;
// the time offset argument moves it by whole steps.
class OathtoolSoftware : public testing::TestWithParam<SoftwareCase> {};

TEST_P(OathtoolSoftware, GenerateMatchesAcrossTimeOffsets) {
  const SoftwareCase &c = GetParam();
  // While clock lives, the software token reads its time from this variable rather than the system
  // clock.
  kvt::test::ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, std::to_string(c.now));
  const auto ahead = oathtool_codes("sha256", kvt::test::to_hex(c.key), c.now, 60, 6, kRun);
  // behind starts kRun - 1 steps before now, so behind[kRun - 1 - i] is i steps back. With i = 0
  // both runs give now's code; with i = 39 the code is behind[0], at now - 2340.
  const auto behind = oathtool_codes("sha256", kvt::test::to_hex(c.key), c.now - 60LL * (kRun - 1), 60, 6, kRun);
  ASSERT_EQ(ahead.size(), static_cast<size_t>(kRun));
  ASSERT_EQ(behind.size(), static_cast<size_t>(kRun));
  // The key goes over as its text pointer; the call stops at the first zero byte, so every key
  // here is free of zero bytes.
  const auto *key = reinterpret_cast<const unsigned char *>(c.key.c_str());
  for (int i = 0; i < kRun; ++i) {
    char later[8] = {}, earlier[8] = {};
    // Arguments are key, 6 digits, buffer, room for 6, and an offset of 60 × i seconds, which is i
    // whole steps.
    ASSERT_EQ(KVT_OTPAPI_GenerateTOTP(key, 6, later, 6, 60 * i), KVT_OTPAPI_OK);
    ASSERT_EQ(KVT_OTPAPI_GenerateTOTP(key, 6, earlier, 6, -60 * i), KVT_OTPAPI_OK);
    EXPECT_EQ(later, ahead[i]) << "+" << i << " steps";
    EXPECT_EQ(earlier, behind[kRun - 1 - i]) << "-" << i << " steps";
  }
}

// 1712345699 is the last second of its 60-second step, and 1690000030 falls 10 seconds into one.
// The 127-character key checks a long text key.
const SoftwareCase kSoftwareCases[] = {
    {"TextKey", "JBSWY3DPEHPK3PXP", 1700000000},
    {"LongTextKey", std::string(127, 'k'), 1712345699},
    // 32 bytes as the module decodes a 64-character hex key (no zero byte).
    {"DecodedKey", "\x9a\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff"
                   "\x01\x12\x23\x34\x45\x56\x67\x78\x89\x9a\xab\xbc\xcd\xde\xef\xf1", 1690000030},
};

INSTANTIATE_TEST_SUITE_P(Keys, OathtoolSoftware, testing::ValuesIn(kSoftwareCases),
                         [](const auto &info) { return std::string(info.param.name); });

// At 1700000015 with 30-second steps the clock is 5 seconds into a step. Offset 30 × i moves one
// period per i, matching oathtool's i-th code.
TEST(OathtoolSoftware, PeriodCallMatchesOathtool) {
  const std::string key = "software-token-key";
  kvt::test::ScopedEnv clock(KVT_OTPAPI_FAKE_TIME_ENV, "1700000015");
  const auto expected = oathtool_codes("sha256", kvt::test::to_hex(key), 1700000015, 30, 8, 3);
  ASSERT_EQ(expected.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    char otp[16] = {};
    // The arguments are 8 digits and room for 15, then an offset of 30 × i and a period of 30.
    ASSERT_EQ(KVT_OTPAPI_GenerateTOTP_With_ExpireTime(reinterpret_cast<const unsigned char *>(key.c_str()), 8, otp,
                                                      15, 30 * i, 30),
              KVT_OTPAPI_OK);
    EXPECT_EQ(otp, expected[i]);
  }
}

}  // namespace
