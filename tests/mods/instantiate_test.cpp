// Instantiation of the modules: every failure leaves nothing behind.
#include <gtest/gtest.h>

#include <ostream>

#include "Kvtdouble/double_config.h"
#include "aaasql_script.h"
#include "support/module_fixture.h"

namespace {

using kvt::test::Instance;
using kvt::test::LogCapture;
using kvt::test::script_section;

// One setting that must make instantiation fail, and the log line that failure must produce.
struct FailureCase {
  const char *key;
  const char *value;
  const char *line;  // the line that names the failure, or "" for none
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.key << "=" << c.value; }

class InstantiateFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override { aaasql_script_reset(); }
};

// Each case runs against both modules, with a fresh log capture each time and debug logging on.
TEST_P(InstantiateFailure, FailsWithItsLineAndLeavesNoExpansion) {
  const FailureCase &c = GetParam();
  for (const char *module : {"Kvtotp", "Kvtdouble"}) {
    LogCapture log;
    kvt::test::DebugOn debugging;
    // The section names the instance "failing", so the check below can confirm that no expansion
    // was left registered under that name.
    auto section = script_section(module, 2, "failing");
    section.set(c.key, c.value);
    Instance instance(module, section);
    EXPECT_EQ(instance.result(), -1) << module << " " << c.key << "=" << c.value;
    std::string line = c.line;
    // The expected lines are written for Kvtotp; each "otp" becomes "double", so "[otp]
    // (otp_instantiate)" becomes "[double] (double_instantiate)". The search restarts 6 characters
    // past each match, just after the inserted "double".
    if (std::string(module) == "Kvtdouble") {
      for (auto at = line.find("otp"); at != std::string::npos; at = line.find("otp", at + 6))
        line.replace(at, 3, "double");
    }
    // An empty line means the case only checks that instantiation fails and no expansion is left,
    // not what is logged.
    if (!line.empty()) {
      EXPECT_TRUE(log.contains(line)) << log.all();
    }
    EXPECT_FALSE(aaad_xlat_is_registered("failing"));
  }
}

// "many" and "perhaps" check that values which don't parse are rejected. The link-failure lines
// end at ": " because contains() matches substrings, so whatever follows the colon is not checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstantiateFailure,
    ::testing::Values(
        FailureCase{"num_sql_socks", "many", ""},
        FailureCase{"sqltrace", "perhaps", ""},
        FailureCase{"num_sql_socks", "257", "[otp] (otp_instantiate): number of sqlsockets cannot exceed MAX_SQL_SOCKS(256)"},
        FailureCase{"driver", "None", "[otp] (otp_instantiate): \"None\" is NOT an SQL driver!"},
        FailureCase{"driver", "mysql", "[otp] (otp_instantiate): \"mysql\" is NOT an SQL driver!"},
        FailureCase{"driver", "AAASQL_mysql", "[otp] (otp_instantiate): \"AAASQL_mysql\" is NOT an SQL driver!"},
        FailureCase{"driver", "AAAsql/../../tmp/x", "[otp] (otp_instantiate): \"AAAsql/../../tmp/x\" is NOT an SQL driver!"},
        FailureCase{"driver", "AAAsql_missing", "[otp] (otp_instantiate): could not link driver AAAsql_missing: "},
        FailureCase{"driver", "AAAsql_notable", "[otp] (otp_instantiate): could not link symbol AAAsql_notable: "},
        FailureCase{"num_sql_socks", "0", "[otp] (otp_init_socketpool): failed to connect to any SQL server"}));

// 257 sockets must be refused before the driver is even called: no init calls and no mention of
// the driver in the log.
TEST(Instantiate, TooManySocketsFailBeforeTheDriverIsLoaded) {
  aaasql_script_reset();
  LogCapture log;
  Instance instance("Kvtotp", script_section("Kvtotp", 257));
  EXPECT_EQ(instance.result(), -1);
  EXPECT_EQ(aaasql_script_calls("init"), 0);
  EXPECT_FALSE(log.contains("driver AAAsql_script"));
}

// 256 is the largest pool accepted, and the driver's init is called once for each socket.
TEST(Instantiate, AcceptsTheLargestPool) {
  aaasql_script_reset();
  Instance instance("Kvtotp", script_section("Kvtotp", 256));
  EXPECT_EQ(instance.result(), 2);
  EXPECT_EQ(aaasql_script_calls("init"), 256);
}

TEST(Instantiate, PoolThatCannotConnectLeavesNothingRegistered) {
  aaasql_script_reset();
  // The scripted driver fails its first init, so the very first handle cannot connect and
  // instantiation is abandoned.
  aaasql_script_push("init", -1);
  LogCapture log;
  Instance instance("Kvtdouble", script_section("Kvtdouble", 2, "down"));
  EXPECT_EQ(instance.result(), -1);
  EXPECT_FALSE(aaad_xlat_is_registered("down"));
  EXPECT_TRUE(log.contains("[double] (double_connect_single_socket): failed to connect database handle #0"));
}

// Both instances live inside the inner block; once they are destroyed, neither name may stay
// registered.
TEST(Instantiate, ExpansionIsRegisteredUnderTheInstanceNameElseTheSectionName) {
  aaasql_script_reset();
  {
    Instance named("Kvtotp", script_section("Kvtotp", 1, "otp_a"));
    ASSERT_EQ(named.result(), 2);
    EXPECT_TRUE(aaad_xlat_is_registered("otp_a"));
    EXPECT_FALSE(aaad_xlat_is_registered("Kvtotp"));
    Instance plain("Kvtotp", script_section("Kvtotp", 1));
    ASSERT_EQ(plain.result(), 2);
    EXPECT_TRUE(aaad_xlat_is_registered("Kvtotp"));
  }
  EXPECT_FALSE(aaad_xlat_is_registered("otp_a"));
  EXPECT_FALSE(aaad_xlat_is_registered("Kvtotp"));
}

TEST(Instantiate, SettingsTakeTheirDefaults) {
  aaasql_script_reset();
  Instance instance("Kvtdouble", script_section("Kvtdouble", 1));
  ASSERT_EQ(instance.result(), 2);
  const auto *config = static_cast<const double_config *>(instance.inst()->config);
  EXPECT_EQ(config->sql.sql_connect_failure_retry_delay, 60);
  EXPECT_EQ(config->sql.lifetime, 0);
  EXPECT_EQ(config->sql.sql_server, nullptr);
  EXPECT_STREQ(config->tracefile, "/opt/hollvik/log/tmp/doubletrace.sql");
  EXPECT_STREQ(config->query_user, "%{%{Stripped-User-Name}:-%{%{User-Name}:-DEFAULT}}");
  EXPECT_EQ(config->sqltrace, 0);
  EXPECT_STREQ(config->nasid_message, "onepass");
  EXPECT_STREQ(config->challenge_prompt, "EnterOTP!\r");
  EXPECT_EQ(config->token.default_hw_otp_offset, -9999);
  EXPECT_STREQ(config->token.failCnt_token, "failCnt");
  EXPECT_EQ(config->default_sw_otp_period, 60);
  EXPECT_EQ(config->new_sms_cmd, nullptr);
}

}  // namespace
