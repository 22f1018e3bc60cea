// The SQL expansion against the test MariaDB.
#include <gtest/gtest.h>

#include <ostream>
#include <mysql.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/module_fixture.h"

namespace {

using kvt::test::Instance;
using kvt::test::LogCapture;
using kvt::test::mysql_section;
using kvt::test::Request;
using kvt::test::service_env;
using kvt::test::symbol;

using XlatFunc = size_t (*)(void *, REQUEST *, char *, char *, size_t, RADIUS_ESCAPE_STRING);

// Expands text with radius_xlat against a fresh request whose User-Name is user, and answers the
// result up to its NUL. The module's own xlat is reached through the "%{name:...}" form that the
// callers build.
std::string expand(const std::string &text, const char *user = "bob") {
  Request r(user);
  char out[4096];
  radius_xlat(out, sizeof out, text.c_str(), r.get(), nullptr);
  return out;
}

struct XlatCase {
  const char *module;
  const char *statement;
  const char *user;
  const char *expected;
  const char *line;  // a line the expansion logs, or ""
};

// Lets gtest name a failing parameter by its module and statement instead of dumping the struct's
// bytes.
void PrintTo(const XlatCase &c, std::ostream *os) { *os << c.module << ": " << c.statement; }

class SqlXlat : public ::testing::TestWithParam<XlatCase> {};

TEST_P(SqlXlat, AnswersTheFirstColumnOfTheFirstRow) {
  const XlatCase &c = GetParam();
  Instance instance(c.module, mysql_section(c.module, "sqlx"));
  ASSERT_EQ(instance.result(), 2);
  LogCapture log;
  // At debug level 1 the module logs the lines the cases look for; the level goes back to 0 before
  // any check.
  debug_flag = 1;
  std::string got = expand(std::string("%{sqlx:") + c.statement + "}", c.user);
  debug_flag = 0;
  EXPECT_EQ(got, c.expected);
  if (*c.line) {
    EXPECT_TRUE(log.contains(c.line)) << log.all();
  }
}

// Values taken from the request are escaped before the query runs. "O'Neil" comes back as
// "O=27Neil", and the quotes in "x' or '1'='1" stay inside the string, so no member row matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlXlat,
    ::testing::Values(
        XlatCase{"Kvtotp", "select 'abc'", "bob", "abc", "[otp] (otp_xlat): xlat finished"},
        XlatCase{"Kvtdouble", "select 'abc'", "bob", "abc", "[double] (double_xlat): xlat finished"},
        XlatCase{"Kvtotp", "select '%{User-Name}'", "O'Neil", "O=27Neil", ""},
        XlatCase{"Kvtotp", "select '%{SQL-User-Name}'", "bob", "bob", ""},
        XlatCase{"Kvtotp", "select 'x' from dual where 0", "bob", "", "[otp] (otp_xlat): no data"},
        XlatCase{"Kvtotp", "select NULL", "bob", "", "[otp] (otp_xlat): row[0] is NULL"},
        XlatCase{"Kvtotp", "select user_name from OTP_member where user_name = '%{User-Name}'", "x' or '1'='1", "",
                 "[otp] (otp_xlat): no data"},
        XlatCase{"Kvtdouble", "select * from no_such_table", "bob", "",
                 "[double] (double_xlat): database query error, select * from no_such_table: Table 'kvtdb.no_such_table' "
                 "doesn't exist"}));

TEST(SqlXlatRoom, FirstColumnMustBeShorterThanTheOutput) {
  Instance instance("Kvtotp", mysql_section("Kvtotp"));
  ASSERT_EQ(instance.result(), 2);
  auto xlat = symbol<XlatFunc>("Kvtotp", "otp_xlat");
  Request r("bob");
  char fmt[] = "select 'abcd'";
  char out[8];
  LogCapture log;
  debug_flag = 1;
  // With room for 4 bytes, the 4 characters of 'abcd' plus their NUL do not fit, so the call
  // answers 0 and logs the shortage; with room for 5 it answers the length 4.
  EXPECT_EQ(xlat(instance.raw(), r.get(), fmt, out, 4, nullptr), 0u);
  EXPECT_TRUE(log.contains("[otp] (otp_xlat): insufficient string space"));
  EXPECT_EQ(xlat(instance.raw(), r.get(), fmt, out, 5, nullptr), 4u);
  debug_flag = 0;
  EXPECT_STREQ(out, "abcd");
}

TEST(SqlXlatSecrets, PasswordSeedNeverReachesTheLog) {
  Instance instance("Kvtotp", mysql_section("Kvtotp"));
  ASSERT_EQ(instance.result(), 2);
  // The seed is a global of the main configuration. It is swapped for a known text and put back
  // before the checks, so later tests see the original.
  char *saved = KVTRadMlibMainConfig.password_seed;
  KVTRadMlibMainConfig.password_seed = const_cast<char *>("s3cr3tseed");
  LogCapture log;
  expand("%{Kvtotp:select aes_decrypt(x, 's3cr3tseed') from no_such_table}");
  KVTRadMlibMainConfig.password_seed = saved;
  // The failed statement is logged with the seed's 10 characters replaced by 10 asterisks.
  EXPECT_TRUE(log.contains("aes_decrypt(x, '**********')")) << log.all();
  EXPECT_FALSE(log.contains("s3cr3tseed"));
}

TEST(SqlXlatReconnect, LostConnectionIsReconnectedOnce) {
  // With only one socket, the handle killed below is the very one the next expansion must use.
  Instance instance("Kvtotp", mysql_section("Kvtotp").set("num_sql_socks", "1"));
  ASSERT_EQ(instance.result(), 2);
  std::string id = expand("%{Kvtotp:select connection_id()}");
  ASSERT_FALSE(id.empty());

  // A second, plain client connection kills the module's connection by its id, as a drop on the
  // server side would.
  MYSQL *side = mysql_init(nullptr);
  ASSERT_TRUE(mysql_real_connect(side, "127.0.0.1", service_env("KVT_MYSQL_USER").c_str(),
                                 service_env("KVT_MYSQL_PASSWORD").c_str(), service_env("KVT_MYSQL_DB").c_str(),
                                 static_cast<unsigned>(atoi(service_env("KVT_MYSQL_PORT").c_str())), nullptr, 0))
      << mysql_error(side);
  ASSERT_EQ(mysql_query(side, ("KILL " + id).c_str()), 0) << mysql_error(side);
  mysql_close(side);

  LogCapture log;
  // The next expansion must find the handle dead, reconnect it as handle #0, and run on a new
  // connection id.
  std::string again = expand("%{Kvtotp:select connection_id()}");
  EXPECT_FALSE(again.empty());
  EXPECT_NE(again, id);
  EXPECT_TRUE(log.contains("[otp] (otp_connect_single_socket): connected new database handle #0")) << log.all();
}

}  // namespace
