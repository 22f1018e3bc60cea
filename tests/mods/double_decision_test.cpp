// Kvtdouble's decision after the server's password verdict, the member
// checks, and the OTP challenge of a first digest request.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "support/double_login.h"

namespace {

using kvt::test::DoubleLogin;
using kvt::test::DoubleMember;
using kvt::test::Via;

// One route through the decision: how the request arrives, what password it types, and the reply
// code, cause code and challenge presence that must follow.
struct DecisionCase {
  const char *why;
  Via via;
  const char *password;  // "secret" is accepted by the server
  unsigned code;         // reply code afterwards
  const char *cause;
  bool challenged;
};

// gtest uses this overload to name a parameter in failure output, so a failing row shows its why
// text instead of raw bytes.
void PrintTo(const DecisionCase &c, std::ostream *os) { *os << c.why; }

class Decision : public DoubleLogin, public ::testing::WithParamInterface<DecisionCase> {};

// Every row starts from the same member whose issued OTP is 654321, so typing 654321 as the
// password is refused by the server but can still match the stored OTP.
TEST_P(Decision, TurnsTheVerdictIntoTheDecision) {
  const DecisionCase &c = GetParam();
  add_member("d-decide", DoubleMember{});
  // The OTP is stored with aes_encrypt under kSeed, the same seed the digest test uses to decrypt
  // the column, so the module can read it back.
  set_column("d-decide", "OTP_number", "aes_encrypt('654321', '" + std::string(kvt::test::kSeed) + "')");
  auto r = request("d-decide", c.password, c.via);
  // process returns OK even for a reject, because the verdict travels in the reply code; the log
  // is streamed to explain a failure.
  EXPECT_EQ(process(*r), RLM_MODULE_OK) << log->all();
  EXPECT_EQ((*r)->reply->code, c.code);
  EXPECT_STREQ((*r)->cause_code, c.cause);
  // A State attribute in the reply marks a challenge; it must be present only for the challenged
  // rows.
  EXPECT_EQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_STATE) != nullptr, c.challenged);
}

// Reply codes follow RADIUS: 2 accept, 3 reject, 11 challenge. The digest NAS table alone
// challenges, while adding the onepass NAS accepts at once; the refused password 654321 is
// accepted as the OTP only through a NAS outside both routes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decision,
    ::testing::Values(
        DecisionCase{"digest NAS table: OTP challenge", Via{USER_TYPE_NONE, "digest", nullptr}, "secret", 11, "", true},
        DecisionCase{"digest NAS table, onepass NAS: accepted", Via{USER_TYPE_NONE, "digest", "onepass"}, "secret", 2,
                     "", false},
        DecisionCase{"default member through another NAS: needs an OTP", Via{USER_TYPE_DEFAULT, "x", "vpn"}, "secret",
                     3, "err_auth_018_4", false},
        DecisionCase{"onepass member: accepted", Via{USER_TYPE_ONEPASS, "x", nullptr}, "secret", 2, "", false},
        DecisionCase{"digest member: challenge", Via{USER_TYPE_DIGEST, "x", nullptr}, "secret", 11, "", true},
        DecisionCase{"refused password verified as the OTP", Via{USER_TYPE_NONE, "other", nullptr}, "654321", 2, "",
                     false},
        DecisionCase{"refused password through the digest NAS", Via{USER_TYPE_NONE, "digest", nullptr}, "654321", 3,
                     "", false},
        DecisionCase{"refused password of a onepass member", Via{USER_TYPE_ONEPASS, "x", nullptr}, "654321", 3, "",
                     false}));

// A full digest login: a challenge with a State and a six-digit SMS OTP, which is stored encrypted
// and recorded once in the history table. The answer with that OTP and State is accepted; the same
// OTP with a forged State is rejected.
TEST_F(DoubleLogin, DigestLoginChallengesThenAcceptsTheOtp) {
  add_member("d-digest", DoubleMember{1});
  Via via{USER_TYPE_NONE, "digest", nullptr};
  auto first = request("d-digest", "secret", via);
  ASSERT_EQ(process(*first), RLM_MODULE_OK) << log->all();
  ASSERT_EQ((*first)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE));
  // The State is copied because the value belongs to the first request, and the answer must echo
  // it.
  std::string state = aaad_request_value(first->get(), AAAD_LIST_REPLY, PW_STATE);
  std::string otp = last_sms_otp();
  ASSERT_EQ(otp.size(), 6u);
  // The SMS text and the stored column must hold the same OTP; the column is decrypted with the
  // test seed.
  EXPECT_EQ(column("d-digest", "cast(aes_decrypt(OTP_number, '" + std::string(kvt::test::kSeed) + "') as char)"), otp);
  EXPECT_EQ(db->one("select count(*) from OTP_member_hist where user_name = 'd-digest'"), "1");

  auto second = request("d-digest", otp.c_str(), via, state.c_str());
  EXPECT_EQ(process(*second), RLM_MODULE_OK) << log->all();
  EXPECT_EQ((*second)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_ACK));
  // The member had no name in authname, so it is wrapped as the empty OTP().
  EXPECT_STREQ((*second)->authname, "OTP()");
  EXPECT_STREQ(aaad_request_value(second->get(), AAAD_LIST_REPLY, 11), "status-ok");

  // The bare state message is not a State issued for this login, so even the right OTP is rejected
  // and the reply Class carries status-error.
  auto forged = request("d-digest", otp.c_str(), via, "MENU=menu1");
  EXPECT_EQ(process(*forged), RLM_MODULE_OK);
  EXPECT_EQ((*forged)->reply->code, 3u);
  EXPECT_STREQ(aaad_request_value(forged->get(), AAAD_LIST_REPLY, PW_CLASS), "status-error");
}

// One refused account state: the member's portal flag and OTP status, an optional onepass NAS
// name, and the expected cause.
struct MemberCase {
  int portal;
  const char *otp_status;
  const char *nas;
  const char *cause;
};

// gtest uses this overload to name a row in failure output by its portal flag and status.
void PrintTo(const MemberCase &c, std::ostream *os) { *os << "portal " << c.portal << " status " << c.otp_status; }

class MemberChecks : public DoubleLogin, public ::testing::WithParamInterface<MemberCase> {};

// Each row is refused before any OTP is sent: reject code 3, the row's own cause, and otp_fail set
// to 1.
TEST_P(MemberChecks, RefuseAccountStatesAndAbnormalOtpStatus) {
  const MemberCase &c = GetParam();
  add_member("d-member", DoubleMember{1, c.portal, c.otp_status});
  auto r = request("d-member", "secret", Via{USER_TYPE_NONE, "digest", c.nas});
  EXPECT_EQ(process(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, 3u);
  EXPECT_STREQ((*r)->cause_code, c.cause);
  EXPECT_EQ((*r)->otp_fail, 1);
}

// Portal flags 6, 12, 8 and 3 with status "1" each have their own cause. Status "0" gives
// err_auth_017_6 through the digest NAS alone but err_auth_018_3 when the other NAS is named, so
// the cause depends on the route as well as the state.
INSTANTIATE_TEST_SUITE_P(Cases, MemberChecks,
                         ::testing::Values(MemberCase{6, "1", nullptr, "err_auth_017_3"},
                                           MemberCase{12, "1", nullptr, "err_auth_017_4"},
                                           MemberCase{8, "1", nullptr, "err_auth_017_5"},
                                           MemberCase{3, "1", nullptr, "err_auth_017_2"},
                                           MemberCase{0, "0", nullptr, "err_auth_017_6"},
                                           MemberCase{16, "0", "other", "err_auth_018_3"}));

// A locked member typing an OTP as Realm through the onepass NAS gets yet another cause.
TEST_F(DoubleLogin, LockedMemberThroughTheOnepassNas) {
  add_member("d-locked", DoubleMember{1, 16, "0"});
  auto r = request("d-locked", "secret", Via{USER_TYPE_NONE, "x", "onepass"}, nullptr, "654321");
  process(*r);
  EXPECT_STREQ((*r)->cause_code, "err_auth_018_1");
}

// No member row is added, so the name is absent from the member table.
TEST_F(DoubleLogin, UnknownMemberIsRefused) {
  auto r = request("d-nobody", "secret", Via{USER_TYPE_NONE, "digest", nullptr});
  EXPECT_EQ(process(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, 3u);
  EXPECT_STREQ((*r)->cause_code, "err_auth_018_5");
}

// The member's phone column is unusable, so the SMS goes to the number set on the request; mail
// goes only to the external address. The log's flags read SMS[1], E-Mail[0], Ext E-Mail[1].
TEST_F(DoubleLogin, ChallengeDeliveryPrefersTheRequestsAddresses) {
  add_member("d-media", DoubleMember{5, 0, "1", "bob@example.com", "ext@example.org", ""});
  auto r = request("d-media", "secret", Via{USER_TYPE_DIGEST, "x", nullptr});
  // snprintf bounds the copy by the field's size and always terminates it.
  snprintf((*r)->phone_number, sizeof (*r)->phone_number, "%s", "010-7777-1234");
  // debug_flag is global, so it is turned on only for this call, to get the media log line, and
  // reset right after so later tests are unaffected.
  debug_flag = 1;
  EXPECT_EQ(process(*r), RLM_MODULE_OK);
  debug_flag = 0;
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE));
  // capture records each external command as its argument list: front is the command name and back
  // the destination.
  auto calls = capture->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].front() + ":" + calls[0].back(), "sms:010-7777-1234");
  EXPECT_EQ(calls[1].front() + ":" + calls[1].back(), "mail:ext@example.org");
  EXPECT_TRUE(log->contains("the media was transfered for the OTP number SMS[1], E-Mail[0], Ext E-Mail[1]"))
      << log->all();
  EXPECT_FALSE(log->contains("sending SMS")) << "the phone column is unusable: no sending line";
}

// Each value reaches the mail command as one argument, whatever it holds.
TEST_F(DoubleLogin, HostileMailValuesAreEachOneArgument) {
  using M = kvt::test::HostileMail;
  // The hostile values are copied into strings so the expected argument vectors compare them
  // exactly, character for character.
  const std::string subject = M::kSubject, sender = M::kSender, address = M::kAddress, external = M::kExternal;
  settings.set("mail_subject", subject).set("mail_sender", sender);
  // start() follows the settings change so the module instance is rebuilt with the new subject and
  // sender.
  start();
  add_member("d-mail", DoubleMember{6, 0, "1", address.c_str(), external.c_str(), ""});
  auto r = request("d-mail", "secret", Via{USER_TYPE_DIGEST, "x", nullptr});
  EXPECT_EQ(process(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE)) << log->all();
  auto calls = capture->calls();
  ASSERT_EQ(calls.size(), 2u);
  // The body holds the random OTP, so it is taken from the first call and then required to be
  // identical in both calls.
  std::string body = calls[0].at(2);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"mail", subject, body, sender, address}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"mail", subject, body, sender, external}));

  // With message_send_type set, mail goes through newmail with the OTP and address. capture keeps
  // the earlier calls, so this login's calls are entries 2 and 3.
  settings.set("message_send_type", "yes");
  start();
  auto again = request("d-mail", "secret", Via{USER_TYPE_DIGEST, "x", nullptr});
  EXPECT_EQ(process(*again), RLM_MODULE_OK);
  calls = capture->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2], (std::vector<std::string>{"newmail", calls[2].at(1), address}));
  EXPECT_EQ(calls[3], (std::vector<std::string>{"newmail", calls[3].at(1), external}));
}

// Neither mail address is set and the phone column is reported NULL, so the challenge cannot be
// delivered; the login is rejected instead of challenged.
TEST_F(DoubleLogin, NoUsableMediumRejects) {
  add_member("d-nomedia", DoubleMember{1, 0, "1", nullptr, nullptr, "1"});
  auto r = request("d-nomedia", "secret", Via{USER_TYPE_DIGEST, "x", nullptr});
  EXPECT_EQ(process(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, 3u);
  EXPECT_STREQ((*r)->cause_code, "err_auth_017_9");
  EXPECT_TRUE(log->contains("was canceled to send SMS to [d-nomedia] - phone_number column is NULL"));
}

// A member with flag 9 is challenged, but no command runs, so no OTP is generated or sent.
TEST_F(DoubleLogin, TokenMemberIsChallengedWithoutAnOtp) {
  add_member("d-hw", DoubleMember{9});
  auto r = request("d-hw", "secret", Via{USER_TYPE_DIGEST, "x", nullptr});
  EXPECT_EQ(process(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE));
  EXPECT_TRUE(capture->calls().empty());
}

// server() supplies the sender number and an SMS template whose %s receives the OTP. The OTP is
// random, so it is read from the newmail call and used to build the expected newsms text.
TEST_F(DoubleLogin, NewCommandsWhenMessageSendTypeIsSet) {
  settings.set("message_send_type", "yes");
  start();
  server({{"sender_manager_sms_number", "02-000-0000"}, {"sms_send_message", "Code: %s"}});
  add_member("d-new", DoubleMember{3});
  auto r = request("d-new", "secret", Via{USER_TYPE_DIGEST, "x", nullptr});
  EXPECT_EQ(process(*r), RLM_MODULE_OK);
  auto calls = capture->calls();
  ASSERT_EQ(calls.size(), 2u);
  std::string otp = calls[1].at(1);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"newsms", "Code: " + otp, "02-000-0000", "010-5555-0000"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"newmail", otp, "bob@example.com"}));
}

// The reply is already a challenge when post-auth runs; the module logs that EAP is not supported
// and adds no reply attributes.
TEST_F(DoubleLogin, EapRepliesAreLeftAsTheyAre) {
  add_member("d-eap", DoubleMember{});
  auto r = request("d-eap", "secret", Via{});
  (*r)->reply->code = PW_ACCESS_CHALLENGE;
  // The post-auth component is called directly, not through process, so the prepared reply code
  // reaches it unchanged.
  EXPECT_EQ(aaad_module_call(kvt::test::module("Kvtdouble"), instance->raw(), RLM_COMPONENT_POST_AUTH, r->get()),
            RLM_MODULE_OK);
  EXPECT_TRUE(log->contains("NOT SUPPORT EAP METHOD"));
  EXPECT_EQ((*r)->reply->vps, nullptr);
}

// With no user name, pre-auth returns NOTFOUND and post-auth NOOP. With allow_all_user set, even a
// bad password ends OK with cause err_auth_999 and the empty name wrapped as OTP().
TEST_F(DoubleLogin, AllowAllUserAndEmptyUserName) {
  kvt::test::Request nameless;
  EXPECT_EQ(aaad_module_call(kvt::test::module("Kvtdouble"), instance->raw(), RLM_COMPONENT_PRE_AUTH, nameless.get()),
            RLM_MODULE_NOTFOUND);
  EXPECT_EQ(aaad_module_call(kvt::test::module("Kvtdouble"), instance->raw(), RLM_COMPONENT_POST_AUTH, nameless.get()),
            RLM_MODULE_NOOP);
  server({{"allow_all_user", "yes"}});
  auto r = request("d-all", "bad", Via{});
  EXPECT_EQ(process(*r), RLM_MODULE_OK);
  EXPECT_STREQ((*r)->cause_code, "err_auth_999");
  EXPECT_STREQ((*r)->authname, "OTP()");

  // The name a login had is wrapped, cut to what the field holds.
  const std::string longest(sizeof (*r)->authname - 1, 'n');
  // Wrapping adds 5 characters. If the field held 64 bytes, longest would have 63 characters;
  // substr(5) leaves 58, which wraps to exactly 63 and fits. substr(4) leaves 59, which wraps to
  // 64 and loses the closing parenthesis.
  for (const std::string &name : {std::string("abc"), longest.substr(5), longest.substr(4), longest}) {
    auto named = request("d-all", "bad", Via{});
    snprintf((*named)->authname, sizeof (*named)->authname, "%s", name.c_str());
    EXPECT_EQ(process(*named), RLM_MODULE_OK);
    // The expected value is the wrapped name cut to the most the field holds before its
    // terminator.
    EXPECT_EQ((*named)->authname, ("OTP(" + name + ")").substr(0, longest.size())) << name;
  }
}

}  // namespace
