// Kvtdouble's verification: tokens with their windows, failure counting and
// the lock, type codes, reuse and expiry.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/double_login.h"
#include "support/totp_reference.h"

namespace {

using kvt::test::DoubleLogin;
using kvt::test::DoubleMember;
using kvt::test::hex_of;
using kvt::test::reference_totp;
using kvt::test::Via;

// The raw software-token secret; it is stored encrypted in the member row and passed in hex form
// to the reference TOTP.
const std::string kKey = "double-sw-key-0123456789";

class DoubleVerify : public DoubleLogin {
 protected:
  // now_ is rounded down to a whole minute and exported as KVT_OTP_FAKE_TIME, so the module and
  // the reference TOTP share one clock. For example, a clock at 125 s becomes 120, so now_ +
  // periods * 60 always falls on a period start.
  void SetUp() override {
    DoubleLogin::SetUp();
    now_ = time(nullptr) / 60 * 60;
    setenv("KVT_OTP_FAKE_TIME", std::to_string(static_cast<long long>(now_)).c_str(), 1);
  }
  // Both variables are unset before the base teardown, so later tests see the real clock and no
  // agent token list.
  void TearDown() override {
    unsetenv("KVT_OTP_FAKE_TIME");
    unsetenv("KVT_OTP_AGENT_TOKENS");
    DoubleLogin::TearDown();
  }
  // Adds a member with flag 8 whose OTP_secret_key holds kKey encrypted under kSeed, the key
  // code_at computes from.
  void software_member(const std::string &user) {
    add_member(user, DoubleMember{8});
    set_column(user, "OTP_secret_key", "aes_encrypt('" + kKey + "', '" + kvt::test::kSeed + "')");
  }
  // SHA-256, 60-second periods, six digits; periods shifts the moment by whole periods from now_,
  // so code_at(-2) is the code of two minutes earlier.
  std::string code_at(int periods) { return reference_totp("sha256", 60, 6, hex_of(kKey), now_ + periods * 60); }
  // A hardware-token member whose token's drift was stored today.
  void hardware_member(const std::string &user, const std::string &serial, const char *api, const char *key) {
    add_member(user, DoubleMember{9});
    // Today's local date followed by 000000, which is midnight in YYYYMMDDhhmmss form.
    const std::string today = kvt::test::local_time_text(time(nullptr), "%Y%m%d") + "000000";
    register_hw_token(user, serial, std::string("D-") + api, api, key, "0", today.c_str());
  }
  // A one-pass login with the OTP typed as Realm (password accepted).
  std::unique_ptr<kvt::test::Request> realm_login(const std::string &user, const std::string &otp) {
    // Password "secret" is accepted by the server; the OTP goes in as the fifth argument, the
    // Realm, and no State is sent.
    auto r = request(user, "secret", Via{USER_TYPE_NONE, "x", nullptr}, nullptr, otp.c_str());
    process(*r);
    return r;
  }
  // The whole-minute moment exported as the fake time and used by code_at.
  time_t now_;
};

// With correction time "3", codes 0 and 2 periods ahead are accepted. With "1", a code 2 ahead is
// a counted mismatch, while one 2 behind is reported as expired.
TEST_F(DoubleVerify, SoftwareWindowFollowsTheServersCorrectionTime) {
  software_member("d-sw");
  struct Try {
    int periods;
    const char *bound;
    unsigned code;
    const char *cause;
  } tries[] = {
      {0, "3", 2, ""},
      {2, "3", 2, ""},
      {2, "1", 3, "err_auth_018_2"},  // no match, counted
      {-2, "1", 3, "err_auth_017_1"}, // expired
  };
  for (const Try &t : tries) {
    server({{"otp_correction_time", t.bound}});
    // An accepted code is recorded in OTP_number_prev and refused on reuse, and failures
    // accumulate, so both columns are reset before each try.
    set_column("d-sw", "OTP_number_prev", "NULL");
    set_column("d-sw", "OTP_fail_count", "0");
    auto r = realm_login("d-sw", code_at(t.periods));
    EXPECT_EQ((*r)->reply->code, t.code) << t.periods << "/" << t.bound << "\n" << log->all();
    EXPECT_STREQ((*r)->cause_code, t.cause) << t.periods << "/" << t.bound;
  }
}

// The default count statement, and the absolute form a site may have
// configured before it, which keeps working as it did.
TEST_F(DoubleVerify, FailuresAreCountedAndLockTheMember) {
  // The loop runs the default statement (nullptr) and then an explicit absolute one; both must
  // count and lock the same way.
  for (const char *statement :
       {static_cast<const char *>(nullptr),
        "update OTP_member set OTP_fail_count = '%d' where user_name = '%%{SQL-User-Name}'"}) {
    SCOPED_TRACE(statement ? statement : "the default count statement");
    // Only the explicit statement changes settings, and start() rebuilds the module with it.
    if (statement) {
      settings.set("otp_member_failcount_update_query", statement);
      start();
    }
    // The row is deleted so the second pass starts from a fresh member.
    db->exec("delete from OTP_member where user_name = 'd-lock'");
    software_member("d-lock");
    // Any code other than the current one is wrong; if the current code happens to be 123456,
    // 654321 is used instead.
    std::string wrong = code_at(0) == "123456" ? "654321" : "123456";
    // Starting at 3, the next failure is "fail 4 of 5", and the one after reaches 5, which locks
    // the member by setting OTP_status to 0.
    set_column("d-lock", "OTP_fail_count", "3");
    auto r = realm_login("d-lock", wrong);
    EXPECT_STREQ((*r)->cause_code, "err_auth_018_2") << log->all();
    EXPECT_STREQ((*r)->errorstr, "fail 4 of 5");
    EXPECT_EQ(column("d-lock", "OTP_fail_count"), "4");

    r = realm_login("d-lock", wrong);
    EXPECT_STREQ((*r)->cause_code, "err_auth_018_3");
    EXPECT_EQ(column("d-lock", "OTP_fail_count"), "5");
    EXPECT_EQ(column("d-lock", "OTP_status"), "0");

    r = realm_login("d-lock", code_at(0));
    EXPECT_STREQ((*r)->cause_code, "err_auth_017_6") << "a locked member is refused before any OTP test";

    // set_column takes an SQL expression, so the status is written as the quoted literal '1' to
    // unlock the member.
    set_column("d-lock", "OTP_status", "'1'");
    r = realm_login("d-lock", code_at(0));
    EXPECT_EQ((*r)->reply->code, 2u) << "unlocked again: " << log->all();
    EXPECT_EQ(column("d-lock", "OTP_fail_count"), "0") << "an accept resets the count";
  }
}

// A database cluster refuses one of two commits that change the member's
// row at the same moment on two nodes; the refused count runs again, so
// the guess still counts.
TEST_F(DoubleVerify, ACountRefusedOnceRunsAgain) {
  // Refused the first time on each connection (the count column takes no
  // NULL), as a cluster refuses a conflicting commit.
  settings.set("otp_member_failcount_update_query",
               "update OTP_member set OTP_fail_count = if((@kvt_tries := coalesce(@kvt_tries, 0) + 1) = 1, null, "
               "coalesce(OTP_fail_count, 0) + 1) where user_name = '%%{SQL-User-Name}'");
  start();
  software_member("d-retry");
  auto r = realm_login("d-retry", code_at(0) == "123456" ? "654321" : "123456");
  EXPECT_EQ((*r)->reply->code, 3u);
  EXPECT_STREQ((*r)->errorstr, "fail 1 of 5") << log->all();
  EXPECT_EQ(column("d-retry", "OTP_fail_count"), "1");
  // Exactly one database error is logged, from the refused first run; the rerun succeeds.
  EXPECT_EQ(log->count("[double] (double_fail_count_update): database query error"), 1) << log->all();
}

// A one-request login (no State) whose password is a wrong guess at the
// issued OTP, through a NAS that neither challenges for the OTP nor sends it
// alone: every guess counts, the last one locks the member, and after that
// even the right OTP is refused.
TEST_F(DoubleVerify, WrongIssuedOtpsTypedAsThePasswordLockTheMember) {
  const std::string issued = "424242";
  const struct {
    const char *why;
    Via via;
  } kinds[] = {
      {"default kind, plain NAS", Via{USER_TYPE_NONE, "other", nullptr}},
      {"neither digest nor onepass", Via{USER_TYPE_DEFAULT, "other", nullptr}},
  };
  for (const auto &k : kinds) {
    db->exec("delete from OTP_member where user_name = 'd-guess'");
    add_member("d-guess", DoubleMember{1});
    // The issued OTP is 424242, with OTP_time ten minutes ahead so it has not yet expired.
    set_column("d-guess", "OTP_number", "aes_encrypt('" + issued + "', '" + kvt::test::kSeed + "')");
    set_column("d-guess", "OTP_time", "'" + kvt::test::local_time_text(time(nullptr) + 600) + "'");
    // Five guesses of 111111: the first four read "fail n of 5", and the fifth reads "locked 5 of
    // 5" with the lock cause.
    for (int guess = 1; guess <= 5; ++guess) {
      auto r = request("d-guess", "111111", k.via);
      process(*r);
      EXPECT_EQ((*r)->reply->code, 3u) << k.why << ", guess " << guess;
      EXPECT_STREQ((*r)->cause_code, guess < 5 ? "err_auth_018_2" : "err_auth_018_3") << k.why << ", guess " << guess;
      EXPECT_EQ((*r)->errorstr, (guess < 5 ? "fail " : "locked ") + std::to_string(guess) + " of 5") << k.why;
    }
    // After the lock, the issued OTP itself is refused with the locked cause.
    auto right = request("d-guess", issued.c_str(), k.via);
    process(*right);
    EXPECT_EQ((*right)->reply->code, 3u) << k.why;
    EXPECT_STREQ((*right)->cause_code, "err_auth_017_6") << k.why << ": refused as locked\n" << log->all();
  }
}

// With max_fail_count 0, a wrong code gives err_auth_017 and the stored count stays at 0.
TEST_F(DoubleVerify, NoFailCountWithoutAMaximum) {
  server({{"max_fail_count", "0"}});
  software_member("d-nomax");
  auto r = realm_login("d-nomax", code_at(0) == "000000" ? "111111" : "000000");
  EXPECT_STREQ((*r)->cause_code, "err_auth_017");
  EXPECT_EQ(column("d-nomax", "OTP_fail_count"), "0");
}

TEST_F(DoubleVerify, CorrectOtpResetsTheCountAndRepliesTheAddress) {
  // With enable_reply_user_ip_address set, an accept replies the member's user_ip_address as
  // Framed-IP-Address.
  settings.set("enable_reply_user_ip_address", "yes");
  start();
  software_member("d-ok");
  set_column("d-ok", "OTP_fail_count", "2");
  set_column("d-ok", "user_ip_address", "'10.9.8.7'");
  auto r = realm_login("d-ok", code_at(0));
  EXPECT_EQ((*r)->reply->code, 2u) << log->all();
  EXPECT_EQ(column("d-ok", "OTP_fail_count"), "0");
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_FRAMED_IP_ADDRESS), "10.9.8.7");
  EXPECT_EQ(db->one("select count(*) from OTP_member_hist where user_name = 'd-ok'"), "1");

  // The same code again is refused as already used, with err_auth_017_0.
  auto again = realm_login("d-ok", code_at(0));
  EXPECT_STREQ((*again)->cause_code, "err_auth_017_0");
}

// Under version_info 6.3, the text before | is looked up in OTP_type_code. TSOFT1 has flag 8 and
// verifies the rest as a software code, naming the login OTP(SoftToken); TINIT1 stores the rest as
// init_code. Under 6.3.1, the same TSOFT1 password is rejected.
TEST_F(DoubleVerify, TypeCodeSelectsTheKindOfOtp) {
  server({{"version_info", "6.3"}});
  db->exec("insert into OTP_type_code (code, OTP_flag, OTP_type) values ('TSOFT1', 8, 'SoftToken'), "
           "('TINIT1', 0, 'Init')");
  add_member("d-type", DoubleMember{1});
  set_column("d-type", "OTP_secret_key", "aes_encrypt('" + kKey + "', '" + kvt::test::kSeed + "')");
  auto r = request("d-type", ("TSOFT1|" + code_at(0)).c_str(), Via{USER_TYPE_NONE, "other", nullptr});
  process(*r);
  EXPECT_EQ((*r)->reply->code, 2u) << log->all();
  EXPECT_STREQ((*r)->authname, "OTP(SoftToken)");

  auto init = request("d-type", "TINIT1|abcd", Via{USER_TYPE_NONE, "other", nullptr});
  process(*init);
  EXPECT_STREQ((*init)->init_code, "abcd");
  EXPECT_STREQ((*init)->cause_code, "err_auth_999");
  EXPECT_STREQ((*init)->errorstr, "Not found OTP_number");

  server({{"version_info", "6.3.1"}});
  auto skipped = request("d-type", ("TSOFT1|" + code_at(0)).c_str(), Via{USER_TYPE_NONE, "other", nullptr});
  process(*skipped);
  EXPECT_EQ((*skipped)->reply->code, 3u);
}

// The answer to a challenge of a digest login: its State verifies, so
// every wrong OTP in it is a guess at the challenge's OTP and counts.
class DigestAnswer : public DoubleVerify {
 protected:
  // Challenges the member through the digest NAS; the State to answer with.
  std::string challenge(const std::string &user) {
    // Through the digest NAS with the accepted password the reply must be a challenge (11);
    // otherwise the test fails here.
    auto first = request(user, "secret", kDigest);
    process(*first);
    EXPECT_EQ((*first)->reply->code, 11u) << log->all();
    // The value belongs to first, which is destroyed on return, so it is copied into the returned
    // string; a missing State becomes empty.
    const char *state = aaad_request_value(first->get(), AAAD_LIST_REPLY, PW_STATE);
    return state ? state : "";
  }
  // Any OTP that differs from the one just sent by SMS.
  std::string wrong_otp() { return last_sms_otp() == "111111" ? "222222" : "111111"; }
};

TEST_F(DigestAnswer, EveryWrongOtpAnsweringAVerifiedChallengeCounts) {
  struct Case {
    const char *why;
    const char *password;  // nullptr: the wrong OTP
    bool realm;            // the wrong OTP typed as Realm
    const char *nas;
  } cases[] = {
      {"wrong OTP as password", nullptr, false, nullptr},
      {"wrong OTP as Realm, refused password", "whatever", true, nullptr},
      {"wrong OTP as Realm, right password", "secret", true, nullptr},
      {"right password and no OTP at all", "secret", false, nullptr},
      {"wrong OTP through the onepass NAS", nullptr, false, "onepass"},
  };
  add_member("d-count", DoubleMember{1});
  for (const Case &c : cases) {
    // The count is reset to 1 on every pass, so each refused answer must raise it to exactly 2.
    set_column("d-count", "OTP_fail_count", "1");
    // Each challenge issues a fresh OTP, so the wrong OTP is chosen only after it.
    std::string state = challenge("d-count");
    std::string wrong = wrong_otp();
    // A null password means the wrong OTP is the password; realm sends the wrong OTP as the fifth
    // argument instead.
    auto r = request("d-count", c.password ? c.password : wrong.c_str(), Via{USER_TYPE_NONE, "digest", c.nas},
                     state.c_str(), c.realm ? wrong.c_str() : nullptr);
    process(*r);
    EXPECT_EQ((*r)->reply->code, 3u) << c.why;
    EXPECT_EQ(column("d-count", "OTP_fail_count"), "2") << c.why << "\n" << log->all();
    EXPECT_STREQ((*r)->cause_code, "err_auth_018_2") << c.why;
    EXPECT_STREQ((*r)->errorstr, "fail 2 of 5") << c.why;
  }
}

TEST_F(DigestAnswer, ForgedStatesNeverSkipThePassword) {
  add_member("d-forge", DoubleMember{1});
  add_member("d-forge-other", DoubleMember{1});
  software_member("d-forge-sw");
  // The States are built relative to now and each request's timestamp is set to now, so now - 121
  // falls past the lifetime and now + 60 lies ahead.
  time_t now = time(nullptr);
  struct Forged {
    const char *why;
    std::string state;
  } forged[] = {
      {"the bare state message", "MENU=menu1"},
      {"another user's State", digest_state("d-forge-other", now)},
      {"a State past the OTP lifetime", digest_state("d-forge", now - 121)},
      {"a State stamped in the future", digest_state("d-forge", now + 60)},
  };
  // The password is refused by the server; only a State that verifies could
  // take these requests to the OTP check.
  digest_state("d-forge", now);
  // The latest digest_state call was for d-forge at now, so this is the OTP the forged States
  // would have to unlock.
  std::string issued = last_sms_otp();
  for (const Forged &f : forged) {
    ASSERT_FALSE(f.state.empty()) << f.why;
    // Each State is tried for the SMS member with its issued OTP and for the software member with
    // its current code; every request must be rejected.
    for (auto [user, otp] : {std::pair<std::string, std::string>{"d-forge", issued}, {"d-forge-sw", code_at(0)}}) {
      auto r = request(user, otp.c_str(), kDigest, f.state.c_str());
      (*r)->timestamp = now;
      process(*r);
      EXPECT_EQ((*r)->reply->code, 3u) << f.why << ", " << user << "\n" << log->all();
    }
  }
  // OTP_number_prev stays NULL, so no accept was recorded for the SMS member.
  EXPECT_EQ(column("d-forge", "OTP_number_prev"), std::nullopt) << "no OTP was ever accepted";
}

TEST_F(DigestAnswer, WrongIssuedOtpsAddUpToTheLock) {
  // A site whose count column reads empty until the first failure.
  settings.set("member_select1_query",
               "select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, "
               "user_phone_number, aes_decrypt(OTP_number, '%s'), aes_decrypt(OTP_number_prev, '%s'), "
               "aes_decrypt(OTP_secret_key, '%s'), OTP_time, start_date, end_date, user_ip_address, "
               "nullif(OTP_fail_count, 0) from OTP_member where user_name = '%%{SQL-User-Name}'");
  start();
  add_member("d-addup", DoubleMember{1});
  for (int failures = 1; failures <= 5; ++failures) {
    std::string state = challenge("d-addup");
    auto r = request("d-addup", wrong_otp().c_str(), kDigest, state.c_str());
    process(*r);
    EXPECT_EQ(column("d-addup", "OTP_fail_count"), std::to_string(failures)) << "an empty count starts at 0";
    EXPECT_STREQ((*r)->cause_code, failures < 5 ? "err_auth_018_2" : "err_auth_018_3") << failures;
  }
  EXPECT_EQ(column("d-addup", "OTP_status"), "0");
  // After the fifth failure, a fresh login with the right password is refused as locked, with no
  // new challenge.
  auto locked = request("d-addup", "secret", kDigest);
  process(*locked);
  EXPECT_STREQ((*locked)->cause_code, "err_auth_017_6") << "no more challenges once locked";
}

TEST_F(DigestAnswer, FailingCountOrLockStatementNeverAccepts) {
  // This count statement names a missing column, so every count or reset fails in the database.
  settings.set("otp_member_failcount_update_query",
               "update OTP_member set no_such_column = '%d' where user_name = '%%{SQL-User-Name}'");
  start();
  add_member("d-nocount", DoubleMember{1});
  std::string state = challenge("d-nocount");
  std::string right = last_sms_otp();
  auto wrong = request("d-nocount", wrong_otp().c_str(), kDigest, state.c_str());
  process(*wrong);
  EXPECT_EQ((*wrong)->reply->code, 3u);
  EXPECT_TRUE(log->contains("[double] (double_fail_count_update): database query error")) << log->all();

  auto r = request("d-nocount", right.c_str(), kDigest, state.c_str());
  // Resetting the count fails, so the right OTP yields RLM_MODULE_FAIL and a reject instead of an
  // accept.
  EXPECT_EQ(process(*r), RLM_MODULE_FAIL);
  EXPECT_EQ((*r)->reply->code, 3u) << "the right OTP, but its count cannot be reset";

  // Counting works again, but the lock statement fails; at count 4 the next wrong OTP would lock.
  settings.set("otp_member_failcount_update_query",
               "update OTP_member set OTP_fail_count = '%d' where user_name = '%%{SQL-User-Name}'")
      .set("otp_member_otp_status_update_query",
           "update OTP_member set no_such_column = '%d' where user_name = '%%{SQL-User-Name}'");
  start();
  set_column("d-nocount", "OTP_fail_count", "4");
  state = challenge("d-nocount");
  auto at_limit = request("d-nocount", wrong_otp().c_str(), kDigest, state.c_str());
  // The log is cleared so the database error found after processing comes from this request alone.
  log->clear();
  process(*at_limit);
  EXPECT_EQ((*at_limit)->reply->code, 3u);
  EXPECT_TRUE(log->contains("[double] (double_fail_count_update): database query error")) << log->all();
}

// The reuse test refuses every form of an accepted code, and so does the
// accepting statement written to record a code only while it is unused;
// each is tried alone.
TEST_F(DoubleVerify, NoFormOfAnAcceptedTokenCodeIsAcceptedAgain) {
  server({{"otp_correction_time", "3"}});
  // The settings are restored from base on each pass, so the first pass's statement override does
  // not reach the second.
  const kvt::test::Section base = settings;
  for (bool atomic_record : {false, true}) {
    settings = base;
    settings.set("compare_max_otp_length", "4");
    if (!atomic_record)
      settings.set("member_update2_query",
                   "update OTP_member set OTP_number_prev = aes_encrypt('%s', '%s') where user_name = "
                   "'%%{SQL-User-Name}'");
    start();
    db->exec("delete from OTP_member where user_name = 'd-partial'");
    software_member("d-partial");
    std::string code = code_at(0);
    // The first login with the full code must be accepted; every later form is then a reuse.
    ASSERT_EQ((*realm_login("d-partial", code))->reply->code, 2u) << log->all();
    std::string tail = code.substr(code.size() - 4);
    for (const std::string &typed : {code, tail}) {
      const char *variant = atomic_record ? "" : ", plain record";
      auto as_realm = realm_login("d-partial", typed);
      EXPECT_STREQ((*as_realm)->cause_code, "err_auth_017_0") << typed << " as Realm" << variant;
      // The same form typed as the password through a plain NAS must be refused as reused too.
      auto as_password = request("d-partial", typed.c_str(), Via{USER_TYPE_NONE, "other", nullptr});
      process(*as_password);
      EXPECT_STREQ((*as_password)->cause_code, "err_auth_017_0") << typed << " as password" << variant;
    }
  }
}

// The real clock is used, so the agent and the vendor check see the same time as when.
TEST_F(DoubleVerify, WrongHardwareTokenCodesAreCounted) {
  unsetenv("KVT_OTP_FAKE_TIME");
  const std::string key = "3132333435363738393031323334353637383930";
  agent_tokens("D-AG6000 " + key + " 60 6 1 0 6000\n");
  hardware_member("d-ag6000", "D-AG6000", "1010", nullptr);
  hardware_member("d-vendor", "D-VND1", "2001", key.c_str());
  // when is also set as each request's timestamp, so the reference code and the module share one
  // moment.
  time_t when = time(nullptr);
  // SHA-1 with 60-second periods and six digits over the hex key.
  std::string right = reference_totp("sha1", 60, 6, key, when);
  std::string wrong = right == "123456" ? "654321" : "123456";
  struct Try {
    const char *user;
    std::string typed;
  } tries[] = {
      {"d-ag6000", right},  // the agent answers 6000: a refusal like any wrong code
      {"d-vendor", wrong},
  };
  for (const Try &t : tries) {
    set_column(t.user, "OTP_fail_count", "1");
    auto r = request(t.user, "secret", Via{USER_TYPE_NONE, "x", nullptr}, nullptr, t.typed.c_str());
    (*r)->timestamp = when;
    process(*r);
    EXPECT_EQ((*r)->reply->code, 3u) << t.user << "\n" << log->all();
    EXPECT_STREQ((*r)->cause_code, "err_auth_018_2") << t.user;
    EXPECT_EQ(column(t.user, "OTP_fail_count"), "2") << t.user;
  }
}

TEST_F(DoubleVerify, IssuedOtpExpires) {
  add_member("d-exp", DoubleMember{1});
  set_column("d-exp", "OTP_number", "aes_encrypt('424242', '" + std::string(kvt::test::kSeed) + "')");
  // OTP_time lies 5 seconds in the past, so the issued OTP is reported as expired even though it
  // matches.
  set_column("d-exp", "OTP_time", "'" + kvt::test::local_time_text(time(nullptr) - 5) + "'");
  auto r = realm_login("d-exp", "424242");
  EXPECT_STREQ((*r)->cause_code, "err_auth_017_1");
}

TEST_F(DoubleVerify, AgentDriftThatMovedTooFarIsExpired) {
  // The real clock is used so the agent and the request share the same time as when.
  unsetenv("KVT_OTP_FAKE_TIME");
  std::string key = "3132333435363738393031323334353637383930";
  agent_tokens("D-AG1 " + key + " 60 6 1 600\n");
  add_member("d-agent", DoubleMember{9});
  const std::string today = kvt::test::local_time_text(time(nullptr), "%Y%m%d") + "000000";
  register_hw_token("d-agent", "D-AG1", "D-1010", "1010", nullptr, "0", today.c_str(), "011");
  time_t when = time(nullptr);
  // The typed code is the one 600 seconds after when, the request's timestamp; the module reports
  // it as expired.
  auto r = request("d-agent", "secret", Via{USER_TYPE_NONE, "x", nullptr}, nullptr,
                   reference_totp("sha1", 60, 6, key, when + 600).c_str());
  (*r)->timestamp = when;
  process(*r);
  EXPECT_STREQ((*r)->cause_code, "err_auth_017_1") << log->all();
  // The token's registration and management rows are deleted so the serial does not stay
  // registered after the test.
  db->exec("delete from hw_otp_registration where user_name = 'd-agent'");
  db->exec("delete from hw_otp_management where serial_number = 'D-AG1'");
}

}  // namespace
