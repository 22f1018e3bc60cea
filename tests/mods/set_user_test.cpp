// SQL-User-Name of a request.
#include <gtest/gtest.h>

#include "aaasql_script.h"
#include "support/module_fixture.h"

namespace {

using kvt::test::Instance;
using kvt::test::LogCapture;
using kvt::test::Request;
using kvt::test::script_section;
using kvt::test::symbol;

using SetUser = int (*)(void *, REQUEST *, char *);

// Counts the pairs of one attribute in the request's list, so a test can tell a replaced pair from
// one added beside it.
int count_pairs(const REQUEST *r, int attr) {
  int n = 0;
  for (const VALUE_PAIR *vp = r->packet->vps; vp; vp = vp->next) n += vp->attribute == attr;
  return n;
}

class SetUserTest : public ::testing::Test {
 protected:
  void SetUp() override { aaasql_script_reset(); }
  // Builds a Kvtotp instance from the script section. A null name keeps the section's own
  // sql_user_name, while "" sets it empty. EXPECT_EQ rather than ASSERT lets the test go on with
  // the instance even if the result differs.
  std::unique_ptr<Instance> make(const char *sql_user_name = nullptr) {
    auto section = script_section("Kvtotp", 1);
    if (sql_user_name) section.set("sql_user_name", sql_user_name);
    auto i = std::make_unique<Instance>("Kvtotp", section);
    EXPECT_EQ(i->result(), 2);
    return i;
  }
  // Called as (instance, request, output buffer); in these tests it answers 0 or -1.
  SetUser set_user = symbol<SetUser>("Kvtotp", "otp_set_user");
  char out[254];
};

// Both calls use one request. The second, made after Stripped-User-Name is added, must leave a
// single SQL-User-Name pair holding "bob", so the pair from the first call is replaced rather than
// kept.
TEST_F(SetUserTest, PrefersStrippedUserNameAndReplacesThePair) {
  auto instance = make();
  Request r("bob@realm");
  ASSERT_EQ(set_user(instance->raw(), r.get(), out), 0);
  EXPECT_STREQ(out, "bob@realm");
  r.add("Stripped-User-Name", "bob");
  ASSERT_EQ(set_user(instance->raw(), r.get(), out), 0);
  EXPECT_STREQ(out, "bob");
  EXPECT_EQ(count_pairs(r.get(), PW_SQL_USER_NAME), 1);
  EXPECT_STREQ(aaad_request_value(r.get(), AAAD_LIST_REQUEST, PW_SQL_USER_NAME), "bob");
}

TEST_F(SetUserTest, KeepsTheNameUnescaped) {
  auto instance = make();
  Request r("O'Neil");
  ASSERT_EQ(set_user(instance->raw(), r.get(), out), 0);
  EXPECT_STREQ(out, "O'Neil");
}

TEST_F(SetUserTest, NoUserGivesTheDefaultName) {
  auto instance = make();
  Request r;
  ASSERT_EQ(set_user(instance->raw(), r.get(), out), 0);
  EXPECT_STREQ(out, "DEFAULT");
}

TEST_F(SetUserTest, EmptySettingAddsNothingAndRemovesAnOldPair) {
  auto instance = make("");
  Request r("bob");
  r.add("SQL-User-Name", "old");
  ASSERT_EQ(set_user(instance->raw(), r.get(), out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(count_pairs(r.get(), PW_SQL_USER_NAME), 0);
}

// An expansion of an absent attribute yields nothing: the call answers -1, adds no pair and logs
// no line naming set_user.
TEST_F(SetUserTest, EmptyExpansionFailsSilently) {
  auto instance = make("%{Stripped-User-Name}");
  Request r("bob");
  LogCapture log;
  EXPECT_EQ(set_user(instance->raw(), r.get(), out), -1);
  EXPECT_EQ(count_pairs(r.get(), PW_SQL_USER_NAME), 0);
  EXPECT_EQ(log.count("set_user"), 0);
}

TEST_F(SetUserTest, DebugLineOnlyAboveDebugLevelOne) {
  auto instance = make();
  Request r("bob");
  LogCapture log;
  // debug_flag is global. Level 1 must stay quiet and level 2 logs the line; the flag is put back
  // to 0 so later tests run at the default level.
  debug_flag = 1;
  set_user(instance->raw(), r.get(), out);
  EXPECT_FALSE(log.contains("escaped user"));
  debug_flag = 2;
  set_user(instance->raw(), r.get(), out);
  debug_flag = 0;
  EXPECT_TRUE(log.contains("[otp] (otp_set_user): escaped user --> 'bob'"));
}

}  // namespace
