// dotpAuth_v11 and dotpAdjust_v11 against a token file: the verdicts, the
// JSON result and its buffer bound.
#include <gtest/gtest.h>

#include <ostream>
#include <jansson.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "dotp_agent_lib_v11.h"
#include "sc_otp.h"
#include "support/scoped_env.h"

namespace {

using kvt::test::ScopedEnv;

// Every code in these tests is made relative to this fixed "now".
constexpr long long kNow = 1700000000;  // 2023-11-15 07:13:20 in Asia/Seoul
// The token key in hex. HEX2BIN decodes it whenever a code is made, and every line of the token
// file carries it.
const char *const kKeyHex = "3132333435363738393031323334353637383930";

// The agent time the modules hand over: the time broken down as UTC, read
// back as local time.
long long agent_time(long long time) {
  // gmtime_r breaks t into UTC fields, and mktime reads those same fields back as local time under
  // TZ. The result therefore differs from time by the zone's offset. Setting tm_isdst to -1 lets
  // mktime decide daylight saving itself.
  const time_t t = static_cast<time_t>(time);
  struct tm utc {};
  gmtime_r(&t, &utc);
  utc.tm_isdst = -1;
  return static_cast<long long>(mktime(&utc));
}

// The code a token with kKeyHex makes at `time`.
std::string token_code(long long time, int period = 60, int digits = 6, int algorithm = SC_OTP_ALG_SHA1) {
  // The key is decoded and a code is generated with it. If generation fails, the EXPECT records a
  // failure, and the zeroed buffer makes the returned code empty.
  unsigned char key[SC_OTP_MAX_KEY_BYTES];
  const int key_len = HEX2BIN(kKeyHex, key);
  char otp[16] = {};
  EXPECT_EQ(generateTOTP(key, key_len, time, period, digits, algorithm, otp), 0);
  return otp;
}

using Members = std::map<std::string, std::string>;

// The result's members; every one must be a text. Empty when not JSON.
Members parse_result(const char *result) {
  // If json_loads fails, a failure is recorded and an empty map comes back. A member that is not a
  // string is flagged and skipped. The values are copied into std::string before json_decref frees
  // the tree.
  Members members;
  json_error_t error;
  json_t *root = json_loads(result, 0, &error);
  if (!root) {
    ADD_FAILURE() << "not JSON: " << result;
    return members;
  }
  const char *name = nullptr;
  json_t *value = nullptr;
  json_object_foreach(root, name, value) {
    EXPECT_TRUE(json_is_string(value)) << name;
    if (json_is_string(value)) members[name] = json_string_value(value);
  }
  json_decref(root);
  return members;
}

// Each test gets its own directory, named by process id and test name. Members are built in
// declaration order: dir_ first, then TZ, then the token file variable, which points inside dir_.
// tzset makes the new TZ take effect for the mktime call in agent_time.
class AgentCheck : public testing::Test {
 protected:
  AgentCheck()
      : dir_(std::filesystem::temp_directory_path() /
             ("otp-agent-" + std::to_string(getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name())),
        tz_("TZ", "Asia/Seoul"),
        tokens_(DOTP_TOKEN_FILE_ENV, (dir_ / "tokens").string()) {
    tzset();
    std::filesystem::create_directories(dir_);
    // Each line follows the header's field order, and an optional seventh field gives a forced
    // answer. SN-REUSED forces 6001 and SN-DOWN forces -1, as the forced cases below expect. The
    // comment line, the blank line and SN-AHEAD's extra spaces and tab must all be tolerated.
    write_tokens(std::string("# serial key period digits algorithm drift [result]\n\n") +
                 "SN-PLAIN " + kKeyHex + " 60 6 1 0\n" +
                 "SN-FIRST " + kKeyHex + " 60 6 1 0\n" +
                 "SN-COUNT " + kKeyHex + " 60 6 3 600\n" +
                 "SN-BEHIND " + kKeyHex + " 30 8 2 -150\n" +
                 "SN-AHEAD " + kKeyHex + "   60\t6 3 600\n" +
                 "SN-REUSED " + kKeyHex + " 60 6 1 0 6001\n" +
                 "SN-DOWN " + kKeyHex + " 60 6 1 0 -1\n");
  }
  // The ScopedEnv members are destroyed after this body runs, once the directory is already gone.
  ~AgentCheck() override { std::filesystem::remove_all(dir_); }

  void write_tokens(const std::string &text) { std::ofstream(dir_ / "tokens") << text; }

  // The buffer is zeroed first, so a result left by an earlier call cannot pass for this one's.
  // The library gets the agent time rather than the plain epoch second.
  int auth(const char *serial, const std::string &otp, long long time = kNow) {
    std::memset(result_, 0, sizeof result_);
    return dotpAuth_v11(serial, otp.c_str(), agent_time(time), result_);
  }

  std::filesystem::path dir_;
  ScopedEnv tz_;
  ScopedEnv tokens_;
  char result_[DOTP_RESULT_SIZE];
};

// The code is made at kNow for a token with drift 0. It is accepted with offset 0, as the first
// accepted check with no failures, and the result has exactly six members.
TEST_F(AgentCheck, AcceptsTheTokensCodeAndAnswersJson) {
  ASSERT_EQ(auth("SN-FIRST", token_code(kNow)), DOTP_OK);
  const Members m = parse_result(result_);
  EXPECT_EQ(m.at("code"), "0");
  EXPECT_EQ(m.at("msg"), "OK");
  EXPECT_EQ(m.at("time"), "20231115071320");  // real local time, not the agent time
  EXPECT_EQ(m.at("offset"), "0");
  EXPECT_EQ(m.at("authCnt"), "1");
  EXPECT_EQ(m.at("failCnt"), "0");
  EXPECT_EQ(m.size(), 6u);
}

// A code is made at kNow plus code_time_delta, using the given period, digits and algorithm. The
// check must return expected and report offset.
struct Verdict {
  const char *name;
  const char *serial;
  long long code_time_delta;  // seconds between now and the code typed
  int period, digits, algorithm;
  int expected;
  const char *offset;
};

void PrintTo(const Verdict &v, std::ostream *os) { *os << v.name; }

class AgentVerdicts : public AgentCheck, public testing::WithParamInterface<Verdict> {};

// The same typed code goes through both calls, and each must return the expected verdict and carry
// it as the "code" member. The adjust call passes NULL as its third value.
TEST_P(AgentVerdicts, AuthAndAdjustAgree) {
  const Verdict &v = GetParam();
  const std::string typed = token_code(kNow + v.code_time_delta, v.period, v.digits, v.algorithm);
  EXPECT_EQ(auth(v.serial, typed), v.expected);
  const Members by_auth = parse_result(result_);
  EXPECT_EQ(by_auth.at("code"), std::to_string(v.expected));
  EXPECT_EQ(by_auth.at("offset"), v.offset);

  std::memset(result_, 0, sizeof result_);
  EXPECT_EQ(dotpAdjust_v11(v.serial, typed.c_str(), nullptr, agent_time(kNow), result_), v.expected);
  EXPECT_EQ(parse_result(result_).at("code"), std::to_string(v.expected));
}

// SN-PLAIN has a 60-second period, so codes made 60 seconds either side of now pass, but 120
// seconds off fails. SN-BEHIND, with drift -150, takes a code made 150 seconds before now but not
// one made at now. The offset member gives the token's drift whatever the verdict.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentVerdicts,
    testing::Values(Verdict{"Now", "SN-PLAIN", 0, 60, 6, 1, DOTP_OK, "0"},
                    Verdict{"OneStepLate", "SN-PLAIN", -60, 60, 6, 1, DOTP_OK, "0"},
                    Verdict{"OneStepEarly", "SN-PLAIN", 60, 60, 6, 1, DOTP_OK, "0"},
                    Verdict{"TwoStepsOff", "SN-PLAIN", 120, 60, 6, 1, DOTP_ERR_MISMATCH, "0"},
                    Verdict{"WrongHash", "SN-PLAIN", 0, 60, 6, 2, DOTP_ERR_MISMATCH, "0"},
                    Verdict{"BehindAtItsDrift", "SN-BEHIND", -150, 30, 8, 2, DOTP_OK, "-150"},
                    Verdict{"BehindTypedAtNow", "SN-BEHIND", 0, 30, 8, 2, DOTP_ERR_MISMATCH, "-150"},
                    Verdict{"AheadAtItsDrift", "SN-AHEAD", 600, 60, 6, 3, DOTP_OK, "600"},
                    Verdict{"ForcedRefusal", "SN-REUSED", 0, 60, 6, 1, 6001, "0"},
                    Verdict{"ForcedUnreachable", "SN-DOWN", 0, 60, 6, 1, DOTP_ERR_UNREACHABLE, "0"},
                    Verdict{"UnknownSerial", "SN-NONE", 0, 60, 6, 1, DOTP_ERR_UNKNOWN_TOKEN, "0"}),
    [](const auto &info) { return std::string(info.param.name); });

// SN-COUNT uses algorithm 3 with drift 600, so only a code made at kNow+600 is accepted. authCnt
// counts acceptances, and failCnt counts failures since the last acceptance, dropping to 0 on each
// one. The steps run 0/1, 0/2, 1/0, 1/1 and 2/0, carried across the calls of this test.
TEST_F(AgentCheck, CountsAcceptedChecksAndFailuresSinceTheLast) {
  const char *serial = "SN-COUNT";
  const std::string ahead = token_code(kNow + 600, 60, 6, 3);
  struct Step {
    std::string otp;
    const char *auth_count;
    const char *fail_count;
  };
  const Step steps[] = {{"000000", "0", "1"}, {"000001", "0", "2"}, {ahead, "1", "0"}, {"000002", "1", "1"}, {ahead, "2", "0"}};
  for (const Step &s : steps) {
    auth(serial, s.otp);
    const Members m = parse_result(result_);
    EXPECT_EQ(m.at("authCnt"), s.auth_count);
    EXPECT_EQ(m.at("failCnt"), s.fail_count);
  }
}

// A file with one good line and one bad line is refused whole. Each malformed text below is
// likewise a request error.
TEST_F(AgentCheck, TokenFileProblemsAreReported) {
  const std::string typed = token_code(kNow);
  write_tokens("SN-PLAIN 3132 60 6 1 0\nSN-BAD 3132 60 six 1 0\n");
  EXPECT_EQ(auth("SN-PLAIN", typed), DOTP_ERR_REQUEST) << "a malformed line spoils the whole file";
  EXPECT_EQ(parse_result(result_).at("msg"), "invalid request");

  const char *malformed[] = {
      "SN 3132 60 6 1\n",          // too few fields
      "SN 3132 60 6 1 0 0 0\n",    // too many
      "SN 313 60 6 1 0\n",         // odd key
      "SN  60 6 1 0 0\n",          // no key (fields shift)
      "SN 3132 0 6 1 0\n",         // period 0
      "SN 3132 60 11 1 0\n",       // 11 digits
      "SN 3132 60 6 4 0\n",        // algorithm 4
      "SN 3132 60 6 1 1.5\n",      // drift not whole
      "SN 3132 60 6 1 0\nSN 3132 60 6 1 0\n",  // serial twice
  };
  for (const char *text : malformed) {
    write_tokens(text);
    EXPECT_EQ(auth("SN", typed), DOTP_ERR_REQUEST) << text;
  }

  // With the file gone, or with the variable unset only for the inner block, the answer changes to
  // unreachable, code -1.
  std::filesystem::remove(dir_ / "tokens");
  EXPECT_EQ(auth("SN-PLAIN", typed), DOTP_ERR_UNREACHABLE);
  EXPECT_EQ(parse_result(result_).at("code"), "-1");
  {
    ScopedEnv unnamed(DOTP_TOKEN_FILE_ENV, std::nullopt);
    EXPECT_EQ(auth("SN-PLAIN", typed), DOTP_ERR_UNREACHABLE);
  }
}

// A null or empty serial, a null OTP, a non-NULL third value to adjust, or a null result buffer is
// each refused as a request error. A null serial still writes code -2 into the buffer.
TEST_F(AgentCheck, BadArgumentsAreRefused) {
  const std::string typed = token_code(kNow);
  EXPECT_EQ(dotpAuth_v11(nullptr, typed.c_str(), agent_time(kNow), result_), DOTP_ERR_REQUEST);
  EXPECT_EQ(parse_result(result_).at("code"), "-2");
  EXPECT_EQ(dotpAuth_v11("", typed.c_str(), agent_time(kNow), result_), DOTP_ERR_REQUEST);
  EXPECT_EQ(dotpAuth_v11("SN-PLAIN", nullptr, agent_time(kNow), result_), DOTP_ERR_REQUEST);
  // The third value of the adjust call is not used: anything but NULL is refused.
  EXPECT_EQ(dotpAdjust_v11("SN-PLAIN", typed.c_str(), "123456", agent_time(kNow), result_), DOTP_ERR_REQUEST);
  // No result buffer: refused, and nothing to write into.
  EXPECT_EQ(dotpAuth_v11("SN-PLAIN", typed.c_str(), agent_time(kNow), nullptr), DOTP_ERR_REQUEST);
  EXPECT_EQ(dotpAdjust_v11("SN-PLAIN", typed.c_str(), nullptr, agent_time(kNow), nullptr), DOTP_ERR_REQUEST);
}

// The result never passes its 256 bytes, whatever the inputs, and always ends
// with its NUL inside them.
TEST_F(AgentCheck, ResultStaysInsideItsBuffer) {
  // A 4000-character serial and OTP, with drift and result at the lowest int value, stretch each
  // field of the result as wide as it can go.
  const std::string long_serial(4000, 'S');
  const std::string long_otp(4000, '7');
  write_tokens(long_serial + " " + kKeyHex + " 60 6 1 -2147483648 -2147483648\n");
  struct Call {
    const char *serial;
    const char *otp;
    long long time;
  };
  const Call calls[] = {
      {long_serial.c_str(), long_otp.c_str(), kNow},
      {long_serial.c_str(), "123456", 253402300799LL},  // 9999-12-31
      {"SN-NONE", long_otp.c_str(), -1},
  };
  for (const Call &c : calls) {
    for (const bool adjust : {false, true}) {
      // The buffer runs 64 bytes past DOTP_RESULT_SIZE and is filled with 0x5a. A NUL must fall
      // within the first DOTP_RESULT_SIZE bytes, and every byte beyond must keep the fill.
      // parse_result then checks that the cut result is still JSON.
      char buffer[DOTP_RESULT_SIZE + 64];
      std::memset(buffer, 0x5a, sizeof buffer);
      const int answer = adjust ? dotpAdjust_v11(c.serial, c.otp, nullptr, agent_time(c.time), buffer)
                                : dotpAuth_v11(c.serial, c.otp, agent_time(c.time), buffer);
      // None of these inputs may be accepted.
      EXPECT_NE(answer, DOTP_OK);
      const void *end = std::memchr(buffer, '\0', DOTP_RESULT_SIZE);
      ASSERT_NE(end, nullptr) << "no terminator inside the buffer";
      for (size_t i = DOTP_RESULT_SIZE; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x5a) << "byte " << i;
      parse_result(buffer);
    }
  }
}

}  // namespace
