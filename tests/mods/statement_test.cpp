// Statements made in place: filled from a template, and expanded against the
// request, within the 4096 bytes a statement may take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "statement_run.h"
#include "support/module_fixture.h"

namespace {

using kvt::test::Request;

// The longest statement that fits is made whole; one byte more makes none.
TEST(Statement, FilledUpToTheLastByteThatFits) {
  const std::string fits(kvt::kMaxStatement - 1 - strlen("x=''"), 'v');
  kvt::Statement made = kvt::fill_statement(nullptr, "x='%s'", {fits});
  ASSERT_TRUE(made);
  EXPECT_EQ(made.c_str(), "x='" + fits + "'");
  EXPECT_FALSE(kvt::fill_statement(nullptr, "x='%s'", {fits + "v"}));
  EXPECT_FALSE(kvt::fill_statement(nullptr, "x='%s' %s", {"one"}));
  EXPECT_FALSE(kvt::fill_statement(nullptr, nullptr, {}));
}

// Filled, then expanded: a doubled "%" is the request's value, not the fill's.
TEST(Statement, ExpandedAfterItIsFilled) {
  Request r("bob");
  kvt::Statement made =
      kvt::expand_statement(r.get(), nullptr, "select %d from t where u='%%{User-Name}' and v='%s'", {7, "%%{x}"});
  ASSERT_TRUE(made);
  EXPECT_STREQ(made.c_str(), "select 7 from t where u='bob' and v='%{x}'");
  EXPECT_FALSE(kvt::expand_statement(r.get(), nullptr, "%s %s", {"one"}));
  EXPECT_FALSE(kvt::expand_statement(r.get(), nullptr));
  const std::string fits(kvt::kMaxStatement - 1 - strlen("bob"), 'v');
  EXPECT_STREQ(kvt::expand_statement(r.get(), (fits + "%{User-Name}").c_str()).c_str(), (fits + "bob").c_str());
  EXPECT_FALSE(kvt::expand_statement(r.get(), (fits + "v%{User-Name}").c_str()));
}

// The login history row of a challenge: the user's fields escaped, the
// fixed columns as a one-pass OTP login that succeeded.
TEST(Statement, LoginHistoryRowOfAChallenge) {
  Request r("bob");
  snprintf(r->user_real_name, sizeof r->user_real_name, "%s", "Bob O'Neil");
  snprintf(r->user_policy_profile_name, sizeof r->user_policy_profile_name, "%s", "pol");
  snprintf(r->extra_column1, sizeof r->extra_column1, "%s", "x1");
  snprintf(r->extra_column2, sizeof r->extra_column2, "%s", "x;2");
  r->quarantine = 7;
  kvt::Statement made = kvt::login_history_statement(r.get());
  ASSERT_TRUE(made);
  std::string text = made.c_str();
  EXPECT_EQ(text.rfind("insert delayed into auth_log_", 0), 0u) << text;
  EXPECT_NE(text.find("values ('"), std::string::npos) << text;
  EXPECT_NE(text.find("','Bob O=27Neil','','"), std::string::npos) << text;  // real name, department
  const std::string tail = "','pol','OTP(1pass)','Y','','','7','x1','x=3B2')";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

// A value placed for expansion comes out of the expansion as it went in,
// whatever "%" it holds; one without "%" is used where it is.
TEST(Statement, AValuePlacedForExpansionIsNotExpanded) {
  Request r("bob");
  for (const char *value : {"50%", "%{User-Name}", "%%{User-Name}%", "%", "a%b%c", "", "plain"}) {
    SCOPED_TRACE(value);
    kvt::Statement made = kvt::expand_statement(r.get(), nullptr, "v='%s' u='%%{User-Name}' w='%s'",
                                                {kvt::ExpansionLiteral(value), kvt::ExpansionLiteral(value)});
    ASSERT_TRUE(made);
    EXPECT_EQ(made.c_str(), "v='" + std::string(value) + "' u='bob' w='" + value + "'");
  }
  const char *plain = "no-percent";
  EXPECT_EQ(kvt::ExpansionLiteral(plain).text().data(), plain);
  EXPECT_EQ(kvt::ExpansionLiteral(nullptr).text(), "");
  EXPECT_STREQ(kvt::expand_statement(r.get(), nullptr, "v='%s'", {"%{User-Name}"}).c_str(), "v='bob'");
}

}  // namespace
