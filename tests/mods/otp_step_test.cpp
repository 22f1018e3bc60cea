// The OTP step of Kvtotp for OTPs sent by SMS: the full login, reuse,
// mismatch and failure counting, expiry and the allowed window.
#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

#include "support/otp_login.h"

namespace {

using kvt::test::Member;
using kvt::test::OtpLogin;

// A challenge issues a six-character OTP and a State, and the answer returns both. With
// enable_reply_user_ip_address on, the member's stored address is replied as Framed-IP-Address.
// The accepted OTP is then recorded in OTP_number_prev, encrypted with the seed.
TEST_F(OtpLogin, SmsLoginIsAcceptedWithTheMembersAttributes) {
  settings.set("enable_reply_user_ip_address", "yes");
  start();
  add_member("t-full", Member{1});
  db->exec("update OTP_member set user_ip_address = '10.1.2.3' where user_name = 't-full'");
  auto c = challenge("t-full");
  ASSERT_EQ(c.otp.size(), 6u);
  int rc;
  auto r = answer("t-full", c.otp, c.state, &rc);
  EXPECT_EQ(rc, RLM_MODULE_OK) << log->all();
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_ACK));
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_FRAMED_IP_ADDRESS), "10.1.2.3");
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_CONNECT_INFO), "alice");
  EXPECT_EQ((*r)->ext_user, 6);
  EXPECT_STREQ((*r)->authname, "OTP(2pass)");
  EXPECT_EQ(db->one("select cast(aes_decrypt(OTP_number_prev, '" + std::string(kvt::test::kSeed) +
                    "') as char) from OTP_member where user_name = 't-full'"),
            c.otp);
  // After the login, the request list holds no SQL-User-Name pair.
  EXPECT_EQ(aaad_request_value(r->get(), AAAD_LIST_REQUEST, PW_SQL_USER_NAME), nullptr);
}

// The first OTP is accepted. A new challenge answered with that same OTP as the password is
// refused with err_auth_017_0 and the in-use log line. The same OTP in Realm, with any password,
// is refused too.
TEST_F(OtpLogin, UsedOtpIsRefusedAsPasswordAndAsRealm) {
  add_member("t-replay", Member{1});
  auto first = challenge("t-replay");
  int rc;
  answer("t-replay", first.otp, first.state, &rc);
  ASSERT_EQ(rc, RLM_MODULE_OK);

  auto second = challenge("t-replay");
  auto replay = answer("t-replay", first.otp, second.state, &rc);
  EXPECT_EQ(rc, RLM_MODULE_REJECT);
  EXPECT_STREQ((*replay)->cause_code, "err_auth_017_0");
  EXPECT_TRUE(log->contains("OTP password is one time password that is already in use for user[t-replay]"));

  auto third = challenge("t-replay");
  auto r = login("t-replay", "anything");
  r->add("State", third.state.c_str());
  r->add("Realm", first.otp.c_str());
  EXPECT_EQ(process(*r), RLM_MODULE_REJECT);
  EXPECT_STREQ((*r)->cause_code, "err_auth_017_0");
}

// An accepted OTP is refused in every form the compare rule takes: whole,
// its last four characters, as password or as Realm, against a new
// challenge or the one it answered (whose State still verifies). The reuse
// test refuses them, and so does the accepting statement written to record
// an OTP only while it is unused; each is tried alone.
TEST_F(OtpLogin, NoFormOfAnAcceptedOtpIsAcceptedAgain) {
  // This record statement has no condition on the previous OTP. With it, only the reuse test can
  // refuse a replay; the atomic pass keeps the configured statement.
  const char *plain_record =
      "update OTP_member set OTP_number_prev = aes_encrypt('%s', '%s'), OTP_fail_count = 0 where user_name = '%s'";
  // Settings are restored from base on each pass. Otherwise the plain record statement set in the
  // first pass would still be in force in the second.
  const kvt::test::Section base = settings;
  for (bool atomic_record : {false, true}) {
    settings = base;
    // compare_max_otp_length 4 turns on the last-four comparison. otp_type 3 is the kind whose OTP
    // here contains "!".
    settings.set("compare_max_otp_length", "4").set("otp_type", "3");
    if (!atomic_record) settings.set("member_update2_query", plain_record);
    start();
    db->exec("delete from OTP_member where user_name = 't-forms'");
    add_member("t-forms", Member{1});
    // Kind 3 OTP "aB3!xY": "!" is stored escaped as "=21".
    const uint32_t words[] = {0x3F371B00u, 0x00003217u};
    // Scripts the random source so the challenge issues the known OTP. It is cleared at the end of
    // each pass so that later challenges draw normally.
    aaad_rand_script(words, 2);
    auto first = challenge("t-forms");
    ASSERT_EQ(first.otp, "aB3!xY") << log->all();
    int rc;
    answer("t-forms", first.otp, first.state, &rc);
    ASSERT_EQ(rc, RLM_MODULE_OK) << log->all();
    // For "aB3!xY" the tail is "3!xY". It holds the escaped "!", so the last-four comparison has
    // to read the stored escape back first.
    std::string tail = first.otp.substr(first.otp.size() - 4);
    struct Form {
      const char *why;
      std::string password;
      const char *realm;
      bool same_state;
    } forms[] = {
        {"whole, as password, same State", first.otp, nullptr, true},
        {"last four, as password, same State", tail, nullptr, true},
        {"last four, as Realm, same State", "x", tail.c_str(), true},
        {"whole, as password, new challenge", first.otp, nullptr, false},
        {"whole, as Realm, new challenge", "x", first.otp.c_str(), false},
        {"last four, as password, new challenge", tail, nullptr, false},
        {"last four, as Realm, new challenge", "x", tail.c_str(), false},
    };
    for (const Form &f : forms) {
      // Same-State forms reuse the State of the challenge already answered, which still verifies.
      // The others get a new challenge for each form.
      std::string state = f.same_state ? first.state : challenge("t-forms").state;
      auto r = login("t-forms", f.password.c_str());
      r->add("State", state.c_str());
      if (f.realm) r->add("Realm", f.realm);
      EXPECT_EQ(process(*r), RLM_MODULE_REJECT) << f.why;
      EXPECT_STREQ((*r)->cause_code, "err_auth_017_0")
          << f.why << (atomic_record ? "" : ", plain record") << "\n" << log->all();
    }
    aaad_rand_script(nullptr, 0);
  }
}

// With Realm set, the OTP is read from Realm and the password "not-the-otp" plays no part, so the
// login is accepted.
TEST_F(OtpLogin, RealmCarriesTheTypedOtp) {
  add_member("t-realm", Member{1});
  auto c = challenge("t-realm");
  auto r = login("t-realm", "not-the-otp");
  r->add("State", c.state.c_str());
  r->add("Realm", c.otp.c_str());
  EXPECT_EQ(process(*r), RLM_MODULE_OK) << log->all();
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_ACK));
}

TEST_F(OtpLogin, WrongOtpIsRefusedAndCounted) {
  add_member("t-bad", Member{1});
  auto c = challenge("t-bad");
  // The wrong value is chosen to differ from whatever OTP was issued.
  std::string wrong = c.otp == "000000" ? "111111" : "000000";
  int rc;
  auto r = answer("t-bad", wrong, c.state, &rc);
  EXPECT_EQ(rc, RLM_MODULE_REJECT);
  // Code 3 is Access-Reject. The reply State goes back to the bare menu message, and the failure
  // is counted once.
  EXPECT_EQ((*r)->reply->code, 3u);
  EXPECT_STREQ((*r)->cause_code, "err_auth_017");
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_STATE), "MENU=menu1");
  EXPECT_EQ(db->one("select OTP_fail_count from OTP_member where user_name = 't-bad'"), "1");
  EXPECT_TRUE(log->contains("[otp] (otp_authenticate): OTP number does not match for user[t-bad]"));
}

// Each case moves one time column after the challenge is issued. OTP_time a second in the past
// gives err_auth_017_1. A start_date an hour ahead gives err_auth_017_7. An end_date an hour past
// gives err_auth_017_8.
TEST_F(OtpLogin, ExpiredOtpAndTheAllowedWindowRefuse) {
  struct Case {
    const char *column;
    time_t when;
    const char *cause;
  } cases[] = {
      {"OTP_time", time(nullptr) - 1, "err_auth_017_1"},
      {"start_date", time(nullptr) + 3600, "err_auth_017_7"},
      {"end_date", time(nullptr) - 3600, "err_auth_017_8"},
  };
  for (const Case &k : cases) {
    // The member is re-added for each case so that only the one column changed differs from a
    // fresh row.
    db->exec("delete from OTP_member where user_name = 't-time'");
    add_member("t-time", Member{1});
    auto c = challenge("t-time");
    db->exec(std::string("update OTP_member set ") + k.column + " = '" + kvt::test::local_time_text(k.when) +
             "' where user_name = 't-time'");
    int rc;
    auto r = answer("t-time", c.otp, c.state, &rc);
    EXPECT_EQ(rc, RLM_MODULE_REJECT) << k.column;
    EXPECT_STREQ((*r)->cause_code, k.cause) << k.column;
  }
}

// A State from a challenge at made passes only if it verifies and its time fits. The bare message,
// a time 121 seconds on, a time one second before made, and a number too large for a time all give
// NOOP with reply code 0.
TEST_F(OtpLogin, OtpStepNeedsAVerifiedStateAndLeavesOthersAlone) {
  add_member("t-nostate", Member{1});
  time_t made = time(nullptr);
  auto c = challenge("t-nostate", made);
  struct Forged {
    const char *why;
    std::string state;
    time_t when;
  } forged_states[] = {
      {"the bare state message", "MENU=menu1", made},
      {"a state past the OTP lifetime", c.state, made + 121},
      {"a state stamped in the future", c.state, made - 1},
      {"a state whose time does not fit", "MENU=menu1|9999999999999999999|00", made},
  };
  for (const Forged &f : forged_states) {
    auto forged = login("t-nostate", c.otp.c_str());
    forged->add("State", f.state.c_str());
    (*forged)->timestamp = f.when;
    EXPECT_EQ(auth(*forged), RLM_MODULE_NOOP) << f.why;
    EXPECT_EQ((*forged)->reply->code, 0u) << f.why;
  }

  // With no State and the reply already ACK, auth accepts through the one-pass path.
  auto accepted = login("t-nostate", c.otp.c_str());
  (*accepted)->reply->code = PW_AUTHENTICATION_ACK;
  EXPECT_EQ(auth(*accepted), RLM_MODULE_OK);
  EXPECT_STREQ((*accepted)->authname, "OTP(1pass)");

  // A wrong password with no State is rejected with code 3.
  auto rejected = login("t-nostate", "wrong-password");
  EXPECT_EQ(process(*rejected), RLM_MODULE_REJECT);
  EXPECT_EQ((*rejected)->reply->code, 3u);
}

// stored is the fail count set before one wrong answer. error_pair chooses which Class value the
// reply must carry. cause is the expected cause code, empty where none is set.
struct QuorvCase {
  int stored;
  bool error_pair;
  const char *cause;
};

void PrintTo(const QuorvCase &c, std::ostream *os) { *os << "stored count " << c.stored; }

class QuorvCounting : public OtpLogin, public ::testing::WithParamInterface<QuorvCase> {};

TEST_P(QuorvCounting, StatusPairFollowsTheFailCount) {
  // The site is set to quorv, with a three-number message for err_auth_018_2.
  server({{"site", "quorv"}, {"messages.err_auth_018_2", "fail %d of %d (%d)"}});
  settings.set("reply_attr_for_user_status_ok", "Class");
  start();
  add_member("t-quorv", Member{1});
  db->exec("update OTP_member set OTP_fail_count = " + std::to_string(GetParam().stored) +
           " where user_name = 't-quorv'");
  auto c = challenge("t-quorv");
  int rc;
  auto r = answer("t-quorv", c.otp == "123456" ? "654321" : "123456", c.state, &rc);
  EXPECT_EQ(rc, RLM_MODULE_REJECT);
  EXPECT_STREQ((*r)->cause_code, GetParam().cause);
  int pairs = 0;
  // Counting the Class pairs proves that exactly one status pair is sent, never both.
  for (const VALUE_PAIR *vp = (*r)->reply->vps; vp; vp = vp->next) pairs += vp->attribute == PW_CLASS;
  EXPECT_EQ(pairs, 1);
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_CLASS),
               GetParam().error_pair ? "status-error" : "status-ok");
}

// Stored counts 4 and 9 give the error pair and no cause. Only 5 gives err_auth_018_2 with the ok
// pair.
INSTANTIATE_TEST_SUITE_P(Cases, QuorvCounting,
                         ::testing::Values(QuorvCase{4, true, ""}, QuorvCase{5, false, "err_auth_018_2"},
                                           QuorvCase{9, true, ""}));

TEST_F(OtpLogin, AllowAllUserAcceptsWithoutChecks) {
  // With allow_all_user on, a bare request without password or State is accepted. It is marked
  // err_auth_999 with the explaining error string, and find_user is 1.
  server({{"allow_all_user", "yes"}});
  kvt::test::Request r("t-anyone");
  EXPECT_EQ(auth(r), RLM_MODULE_OK);
  EXPECT_STREQ(r->cause_code, "err_auth_999");
  EXPECT_STREQ(r->errorstr, "Set allow accept all user");
  EXPECT_EQ(r->find_user, 1);
}

}  // namespace
