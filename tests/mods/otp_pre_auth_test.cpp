// The password step of Kvtotp: which requests it skips, refuses or passes on.
#include <gtest/gtest.h>

#include <ostream>

#include "support/otp_login.h"

namespace {

using kvt::test::Member;
using kvt::test::OtpLogin;

// Each case sets up a request and member, then lists everything the password step must leave
// behind: result, reply code, cause, error text, Auth-Type and status pair.
struct Outcome {
  const char *why;
  const char *site;          // server site, or nullptr
  bool has_member;
  Member member;
  const char *user;
  const char *password;      // User-Password, or nullptr
  const char *nas;           // NAS-Identifier, or nullptr
  const char *cleartext;     // Cleartext-Password control item, or nullptr
  // find_user is copied into the request as is before the call; the cases use only 0 and 1.
  int find_user;
  int result;
  unsigned code;             // reply code afterwards
  const char *cause;
  const char *errorstr;
  bool auth_type_otp;        // control Auth-Type = OTP afterwards
  const char *status_pair;   // "ok", "error" or ""
};

void PrintTo(const Outcome &o, std::ostream *os) { *os << o.why; }

class PasswordStep : public OtpLogin, public ::testing::WithParamInterface<Outcome> {};

TEST_P(PasswordStep, Decides) {
  const Outcome &o = GetParam();
  // The site is only overridden when the case names one; otherwise the fixture's site stays.
  if (o.site) server({{"site", o.site}});
  if (o.has_member) add_member(o.user, o.member);
  auto r = login(o.user, o.password, o.nas, o.cleartext);
  (*r)->find_user = o.find_user;
  (*r)->extra_column3[0] = '\0';
  EXPECT_EQ(pre_auth(*r), o.result) << log->all();
  EXPECT_EQ((*r)->reply->code, o.code);
  EXPECT_STREQ((*r)->cause_code, o.cause);
  EXPECT_STREQ((*r)->errorstr, o.errorstr);
  const char *auth_type = aaad_request_value(r->get(), AAAD_LIST_CONTROL, PW_AUTH_TYPE);
  EXPECT_EQ(auth_type && std::string(auth_type) == "OTP", o.auth_type_otp);
  // Filter-Id is checked before Class, so a request carrying both counts as "ok".
  const char *ok = aaad_request_value(r->get(), AAAD_LIST_REPLY, 11);  // Filter-Id
  const char *err = aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_CLASS);
  EXPECT_EQ(std::string(ok ? "ok" : err ? "error" : ""), o.status_pair);
  // Whatever the outcome, the step must not leave SQL-User-Name in the request, and no case here
  // may end with a challenge State.
  EXPECT_EQ(aaad_request_value(r->get(), AAAD_LIST_REQUEST, PW_SQL_USER_NAME), nullptr);
  EXPECT_EQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_STATE), nullptr) << "no challenge expected";
}

constexpr Member kMember{};
// with builds a member from a flag, a status and an OTP status, for the cases that need more than
// the defaults.
constexpr Member with(int flag, int status, const char *otp_status) { return Member{flag, status, otp_status}; }

// On the "vpn" NAS a refusal leaves reply code 0 and no Auth-Type, where "ras" gets code 3 with
// Auth-Type OTP. The password must match exactly: a prefix, a longer value and an empty one are
// all wrong. The "quote in user name" case expects the same no-data outcome as a missing member
// row, and flags 0 and 10 both give no media.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordStep,
    ::testing::Values(
        Outcome{"unknown user elsewhere", nullptr, false, kMember, "t-ghost", "pw", "ras", "pw", 0, RLM_MODULE_NOOP,
                0, "", "", false, "ok"},
        Outcome{"unknown user quorv", "quorv-east", false, kMember, "t-ghost", "pw", "ras", "pw", 0, RLM_MODULE_NOOP,
                3, "err_auth_000", "unknown user[]", true, "ok"},
        Outcome{"unknown user quorv one-pass", "quorv", false, kMember, "t-ghost", "pw", "vpn", "pw", 0,
                RLM_MODULE_NOOP, 0, "err_auth_000", "unknown user[]", false, "ok"},
        Outcome{"probe user", nullptr, false, kMember, "aaamon", "pw", "ras", "pw", 1, RLM_MODULE_NOOP, 0, "", "",
                false, ""},
        Outcome{"chap login", nullptr, true, kMember, "t-chap", nullptr, "ras", "pw", 1, RLM_MODULE_NOOP, 0, "", "",
                false, ""},
        Outcome{"no member row", nullptr, false, kMember, "t-nobody", "pw", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_999", "no data [OTP_member]", true, ""},
        Outcome{"quote in user name", nullptr, true, kMember, "t-o'neil", "pw", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_999", "no data [OTP_member]", true, ""},
        Outcome{"old password", nullptr, true, with(1, 10, "1"), "t-s10", "pw", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_017_3", "password too old", true, "ok"},
        Outcome{"dormant", nullptr, true, with(1, 4, "1"), "t-s4", "pw", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_017_4", "dormant account", true, "ok"},
        Outcome{"web fail count", nullptr, true, with(1, 8, "1"), "t-s8", "pw", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_017_5", "web fail count 5", true, "ok"},
        Outcome{"temporary password", nullptr, true, with(1, 7, "1"), "t-s7", "pw", "ras", "pw", 1, RLM_MODULE_OK,
                3, "err_auth_017_2", "temporary password", true, "ok"},
        Outcome{"otp status abnormal", nullptr, true, with(1, 0, "0"), "t-st0", "pw", "ras", "pw", 1, RLM_MODULE_OK,
                3, "err_auth_017_6", "otp status [0]", true, "error"},
        Outcome{"otp status with a blank", nullptr, true, with(1, 0, "1 "), "t-st1b", "pw", "ras", "pw", 1,
                RLM_MODULE_OK, 3, "err_auth_017_6", "otp status [1 ]", true, "error"},
        Outcome{"locked member", nullptr, true, with(1, 16, "2"), "t-s16", "pw", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_018_3", "locked after 5", true, "error"},
        Outcome{"locked member one-pass", nullptr, true, with(1, 16, "2"), "t-s16v", "pw", "vpn", "pw", 1,
                RLM_MODULE_OK, 3, "err_auth_018_1", "locked after 5 (onepass)", true, "error"},
        Outcome{"wrong password", nullptr, true, kMember, "t-wrong", "bad", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_001", "wrong password", true, "ok"},
        Outcome{"wrong password one-pass", nullptr, true, kMember, "t-wrongv", "bad", "vpn", "pw", 1, RLM_MODULE_OK,
                0, "err_auth_001", "wrong password", false, "ok"},
        Outcome{"prefix of the password", nullptr, true, kMember, "t-prefix", "pw", "ras", "pw-long", 1,
                RLM_MODULE_OK, 3, "err_auth_001", "wrong password", true, "ok"},
        Outcome{"password with more after it", nullptr, true, kMember, "t-longer", "pw-long", "ras", "pw", 1,
                RLM_MODULE_OK, 3, "err_auth_001", "wrong password", true, "ok"},
        Outcome{"empty password", nullptr, true, kMember, "t-empty", "", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_001", "wrong password", true, "ok"},
        Outcome{"no stored password", nullptr, true, kMember, "t-nopw", "pw", "ras", nullptr, 1, RLM_MODULE_OK, 3,
                "err_auth_999", "not found password attribute in config_items", true, "ok"},
        Outcome{"one-pass NAS", nullptr, true, kMember, "t-onepass", "pw", "vpn", "pw", 1, RLM_MODULE_OK, 0, "", "",
                false, "ok"},
        Outcome{"no media flag 0", nullptr, true, with(0, 0, "1"), "t-f0", "pw", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_017_9", "no media", true, "ok"},
        Outcome{"no media flag 10", nullptr, true, with(10, 0, "1"), "t-f10", "pw", "ras", "pw", 1, RLM_MODULE_OK, 3,
                "err_auth_017_9", "no media", true, "ok"}));

TEST_F(OtpLogin, SkipsRequestsThatAreNotItsOwn) {
  // Debugging is on for the whole test so that the skip messages checked below are written.
  kvt::test::DebugOn debugging;
  add_member("t-skip", Member{});
  auto other = login("t-skip", "pw");
  // A control Auth-Type other than OTP makes the step leave the request alone.
  other->add("Auth-Type", "PAP", AAAD_LIST_CONTROL);
  EXPECT_EQ(pre_auth(*other), RLM_MODULE_NOOP);
  EXPECT_TRUE(log->contains("[otp] (otp_pre_authenticate): already find Auth-Type=PAP, skipping.."));

  kvt::test::Request nameless;
  // A request with no user name is refused with NOTFOUND before anything else.
  EXPECT_EQ(pre_auth(nameless), RLM_MODULE_NOTFOUND);
  EXPECT_TRUE(log->contains("[otp] (otp_pre_authenticate): zero length username not permitted"));

  auto second = login("t-skip", "pw");
  (*second)->packet->sockfd = -1;
  EXPECT_EQ(pre_auth(*second), RLM_MODULE_NOOP);

  auto own = login("t-skip", "secret");
  // An Auth-Type that is already OTP does not count as foreign, so the member is challenged as
  // usual.
  own->add("Auth-Type", "OTP", AAAD_LIST_CONTROL);
  EXPECT_EQ(pre_auth(*own), RLM_MODULE_OK);
  EXPECT_EQ((*own)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE));
}

TEST_F(OtpLogin, OnePassNasGetsTheConnectInfo) {
  add_member("t-info", Member{});
  auto r = login("t-info", "secret", "vpn");
  EXPECT_EQ(pre_auth(*r), RLM_MODULE_OK);
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_CONNECT_INFO), "alice");
}

TEST_F(OtpLogin, OnePassNasWithAWrongPasswordEndsRejected) {
  add_member("t-onepass-bad", Member{});
  auto r = login("t-onepass-bad", "not-it", "vpn");
  // process runs every stage, so the reply code here is the final outcome of the whole request,
  // not only of the password step.
  process(*r);
  EXPECT_EQ((*r)->reply->code, 3u) << "the whole request, every stage run";
  EXPECT_STREQ((*r)->cause_code, "err_auth_001");
  EXPECT_EQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_STATE), nullptr);
  EXPECT_TRUE(capture->calls().empty()) << "no OTP for a refused password";
}

TEST_F(OtpLogin, OtpOnlyNasLeavesThePasswordToTheOtpStep) {
  add_member("t-sshd", Member{});
  // On the "sshd" NAS the typed value goes unchecked to the OTP step. The State is put in the
  // request list rather than in a reply, and no OTP is sent.
  auto r = login("t-sshd", "123456", "sshd");
  EXPECT_EQ(pre_auth(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, 0u);
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_CONTROL, PW_AUTH_TYPE), "OTP");
  const char *state = aaad_request_value(r->get(), AAAD_LIST_REQUEST, PW_STATE);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(std::string(state).rfind("MENU=menu1|", 0), 0u) << state;
  EXPECT_TRUE(capture->calls().empty());
}

TEST_F(OtpLogin, SiteWithMemberInsertChecksTheAccountExpiry) {
  // For this site, no member row is added by the test. The request's extra columns and phone
  // number supply the values the module inserts, and the query afterwards checks them.
  server({{"site", "drevonta-1"}});
  // The same wrong password gives err_auth_001 while the expiry is in the future, and
  // err_auth_001_0 once it has passed.
  for (auto [user, expiry, cause] : {std::tuple{"t-future", "29991231235959", "err_auth_001"},
                                     std::tuple{"t-past", "20000101000000", "err_auth_001_0"}}) {
    auto r = login(user, "bad");
    strcpy((*r)->extra_column3, expiry);
    strcpy((*r)->extra_column1, "S");
    strcpy((*r)->extra_column2, "1");
    strcpy((*r)->phone_number, "010-9");
    EXPECT_EQ(pre_auth(*r), RLM_MODULE_OK) << log->all();
    EXPECT_STREQ((*r)->cause_code, cause);
    EXPECT_EQ((*r)->reply->code, 3u);
    EXPECT_EQ(db->one(std::string("select concat(OTP_media, OTP_portal_flag, end_date, user_phone_number) from "
                                  "OTP_member where user_name = '") + user + "'"),
              std::string("10") + expiry + "010-9");
  }
}

TEST_F(OtpLogin, UnconfiguredStatementsFailTheRequest) {
  // An empty select statement makes the step fail rather than skip, and it still must not leave
  // SQL-User-Name behind.
  settings.set("member_select1_query", "");
  start();
  add_member("t-nosql", Member{});
  auto r = login("t-nosql", "secret");
  EXPECT_EQ(pre_auth(*r), RLM_MODULE_FAIL);
  EXPECT_EQ(aaad_request_value(r->get(), AAAD_LIST_REQUEST, PW_SQL_USER_NAME), nullptr);
}

TEST_F(OtpLogin, RefusesOtpSettingsThatCanNeverMakeAnOtp) {
  // Each setting pair is refused when the instance is made: a length of 256 or -1, a length too
  // short for its type, or type 9. Each refusal logs the length it rejected.
  for (auto [length, type] : {std::pair{"256", "1"}, {"-1", "1"}, {"1", "2"}, {"2", "3"}, {"2", "9"}}) {
    settings.set("otp_length", length).set("otp_type", type);
    kvt::test::Instance bad("Kvtotp", settings);
    EXPECT_EQ(bad.result(), -1) << length << "/" << type;
    EXPECT_TRUE(log->contains("[otp] (otp_instantiate): otp_length " + std::string(length) + " cannot make an OTP"));
  }
  // Length 3 with type 3 is just long enough for a letter, a digit and a special, so the instance
  // is created.
  settings.set("otp_length", "3").set("otp_type", "3");
  kvt::test::Instance good("Kvtotp", settings);
  EXPECT_EQ(good.result(), 2);
}

// str_to_int_len reads at most the given number of characters and stops at the first non-digit. A
// width of 0 or no leading digit gives 0, and leading zeros are allowed.
TEST(StrToIntLen, ReadsLeadingDigitsOnly) {
  using Fn = int (*)(const char *, int);
  auto f = kvt::test::symbol<Fn>("Kvtotp", "str_to_int_len");
  EXPECT_EQ(f("20261217", 4), 2026);
  EXPECT_EQ(f("12ab", 4), 12);
  EXPECT_EQ(f("ab", 4), 0);
  EXPECT_EQ(f("123", 0), 0);
  EXPECT_EQ(f("0042", 4), 42);
}

}  // namespace
