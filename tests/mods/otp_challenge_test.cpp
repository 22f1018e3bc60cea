// The OTP challenge of Kvtotp's password step: the OTP stored, delivered,
// the signed State, the history row, and what never reaches the log.
#include <gtest/gtest.h>

#include <string>

#include "support/otp_login.h"

namespace {

using kvt::test::Member;
using kvt::test::OtpLogin;

TEST_F(OtpLogin, SmsMemberIsChallengedWithAStoredAndDeliveredOtp) {
  add_member("t-sms", Member{1});
  auto r = login("t-sms", "secret");
  ASSERT_EQ(pre_auth(*r), RLM_MODULE_OK) << log->all();
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE));
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_CONTROL, PW_AUTH_TYPE), "OTP");
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_REPLY_MESSAGE), "EnterOTP!\r");
  const char *state = aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_STATE);
  ASSERT_NE(state, nullptr);
  // rfind with position 0 only looks for the prefix at the start, so it returns 0 exactly when the
  // State begins with "MENU=menu1|".
  EXPECT_EQ(std::string(state).rfind("MENU=menu1|", 0), 0u) << state;

  auto calls = capture->calls();
  ASSERT_EQ(calls.size(), 1u);
  // The SMS command receives four arguments: the medium, the message, the sender number and the
  // member's phone.
  ASSERT_EQ(calls[0].size(), 4u);
  EXPECT_EQ(calls[0][0], "sms");
  // substr(4) drops the "OTP " prefix, but it checks nothing by itself; the next line confirms
  // that the prefix really was "OTP ".
  std::string otp = calls[0][1].substr(4);  // "OTP <otp>"
  EXPECT_EQ(calls[0][1], "OTP " + otp);
  EXPECT_EQ(otp.size(), 6u);
  EXPECT_EQ(calls[0][2], "1588-0000");
  EXPECT_EQ(calls[0][3], "010-1234-5678");
  // The OTP that was sent must also be the one stored, because the later OTP step checks the
  // answer against the stored value.
  EXPECT_EQ(stored_otp("t-sms"), otp);
  // The history row is looked up by user and by the request's own timestamp.
  EXPECT_EQ(history_row("t-sms", (*r)->timestamp), "OTP(1pass)");
  EXPECT_EQ(aaad_request_value(r->get(), AAAD_LIST_REQUEST, PW_SQL_USER_NAME), nullptr);
}

TEST_F(OtpLogin, AnswerWithItsStateIsPassedToTheOtpStep) {
  add_member("t-answer", Member{1});
  auto first = login("t-answer", "secret");
  ASSERT_EQ(pre_auth(*first), RLM_MODULE_OK);
  std::string state = aaad_request_value(first->get(), AAAD_LIST_REPLY, PW_STATE);
  std::string otp = capture->calls().at(0).at(1).substr(4);

  // The answer carries the delivered OTP in place of the password, together with the State from
  // the challenge.
  auto answer = login("t-answer", otp.c_str());
  answer->add("State", state.c_str());
  EXPECT_EQ(pre_auth(*answer), RLM_MODULE_OK);
  // Reply code 0 and an empty cause mean the password step has decided nothing and leaves the
  // answer to the OTP step.
  EXPECT_EQ((*answer)->reply->code, 0u);
  EXPECT_STREQ((*answer)->cause_code, "");
  EXPECT_STREQ(aaad_request_value(answer->get(), AAAD_LIST_CONTROL, PW_AUTH_TYPE), "OTP");
  EXPECT_EQ(capture->calls().size(), 1u) << "no second OTP";
}

// Every State tried here must fail to bypass the password. "123456" is then checked as a password,
// which is not "secret", so each try ends with err_auth_001.
TEST_F(OtpLogin, ForeignStaleOrBareStateDoesNotSkipThePassword) {
  add_member("t-state", Member{1});
  add_member("t-other", Member{1});
  auto first = login("t-other", "secret");
  ASSERT_EQ(pre_auth(*first), RLM_MODULE_OK);
  std::string other_state = aaad_request_value(first->get(), AAAD_LIST_REPLY, PW_STATE);

  auto own = login("t-state", "secret");
  ASSERT_EQ(pre_auth(*own), RLM_MODULE_OK);
  std::string own_state = aaad_request_value(own->get(), AAAD_LIST_REPLY, PW_STATE);
  // The State is judged against the request's timestamp, so each try sets its own time relative to
  // the moment own_state was made.
  time_t made = (*own)->timestamp;

  struct Try {
    const char *why;
    std::string state;
    time_t when;
  } tries[] = {
      {"the bare state message", "MENU=menu1", made},
      {"another user's state", other_state, made},
      {"a state past the OTP lifetime", own_state, made + 121},
      {"a state stamped in the future", own_state, made - 1},
      {"a state whose time does not fit", "MENU=menu1|9999999999999999999|00", made},
      {"a state with a changed tag", own_state.substr(0, own_state.size() - 1) + (own_state.back() == '0' ? "1" : "0"),
       made},
  };
  // Each try is a fresh request. For example, made + 121 is 121 seconds after the State was
  // issued, and made - 1 is a time before it was issued.
  for (const Try &t : tries) {
    auto r = login("t-state", "123456");
    r->add("State", t.state.c_str());
    (*r)->timestamp = t.when;
    EXPECT_EQ(pre_auth(*r), RLM_MODULE_OK) << t.why;
    EXPECT_EQ((*r)->reply->code, 3u) << t.why;
    EXPECT_STREQ((*r)->cause_code, "err_auth_001") << t.why;
  }
}

// A hardware token member is still challenged and still gets a history row, but no command is run
// and no OTP is stored.
TEST_F(OtpLogin, HardwareTokenMemberIsChallengedWithoutAnOtp) {
  add_member("t-hw", Member{9});
  auto r = login("t-hw", "secret");
  ASSERT_EQ(pre_auth(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE));
  EXPECT_TRUE(capture->calls().empty());
  EXPECT_EQ(stored_otp("t-hw"), std::nullopt);
  EXPECT_EQ(history_row("t-hw", (*r)->timestamp), "OTP(1pass)");
}

// Each media entry is built as "<first argument>:<last argument>" of one command, which is the
// medium followed by its destination.
struct MediaCase {
  const char *why;
  Member member;
  unsigned code;
  std::vector<std::string> media;  // the first argument of each command run
};

// PrintTo makes gtest name a failing case by its why text.
void PrintTo(const MediaCase &c, std::ostream *os) { *os << c.why; }

class Media : public OtpLogin, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(Media, SendsOverTheSelectedUsableMedia) {
  const MediaCase &c = GetParam();
  add_member("t-media", c.member);
  auto r = login("t-media", "secret");
  ASSERT_EQ(pre_auth(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, c.code);
  std::vector<std::string> media;
  // Commands are compared in the order they ran.
  for (const auto &call : capture->calls()) media.push_back(call.at(0) + ":" + call.back());
  EXPECT_EQ(media, c.media);
  // Code 3 is the case where no usable medium is left, and it must carry the no-media cause.
  if (c.code == 3) {
    EXPECT_STREQ((*r)->cause_code, "err_auth_017_9");
  }
}

// In the "empty phone" case only the external mail is sent. In the "phone 1 and no e-mail" case
// nothing is usable, so nothing runs. The hostile phone arrives intact as the single last
// argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, Media,
    ::testing::Values(
        MediaCase{"all three", Member{7}, 11,
                  {"sms:010-1234-5678", "mail:alice@example.com", "mail:alice@ext.example.org"}},
        MediaCase{"e-mail only", Member{2}, 11, {"mail:alice@example.com"}},
        MediaCase{"empty phone, external mail works", Member{5, 0, "1", "a@b", "x@y", ""}, 11, {"mail:x@y"}},
        MediaCase{"phone 1 and no e-mail", Member{3, 0, "1", nullptr, "x@y", "1"}, 3, {}},
        MediaCase{"hostile phone is one argument", Member{1, 0, "1", "", "", "010'; touch /tmp/x; '"}, 11,
                  {"sms:010'; touch /tmp/x; '"}}));

// Each value reaches the mail command as one argument, whatever it holds.
TEST_F(OtpLogin, HostileMailValuesAreEachOneArgument) {
  using M = kvt::test::HostileMail;
  const std::string subject = M::kSubject, sender = M::kSender, address = M::kAddress, external = M::kExternal;
  // start() comes after the settings change so that the module instance is built with the new
  // subject and sender.
  settings.set("mail_subject", subject).set("mail_sender", sender);
  start();
  add_member("t-mail", Member{6, 0, "1", address.c_str(), external.c_str(), ""});
  auto r = login("t-mail", "secret");
  ASSERT_EQ(pre_auth(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE)) << log->all();
  auto calls = capture->calls();
  ASSERT_EQ(calls.size(), 2u);
  // The body is read from the first call and then checked against the stored OTP, so both calls
  // must send the same OTP.
  std::string body = calls[0].at(2);
  EXPECT_EQ(body, "Your OTP is " + stored_otp("t-mail").value_or("?") + ".");
  // Both mails share subject, body and sender; the member's address is sent first and the external
  // address second.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"mail", subject, body, sender, address}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"mail", subject, body, sender, external}));
}

TEST_F(OtpLogin, CommandThatDoesNotFitIsNeverRun) {
  // A 3000-character sender keeps the mail command from being built. The SMS must still go out and
  // the challenge must still be issued.
  settings.set("mail_sender", std::string(3000, 'x'));
  start();
  add_member("t-huge", Member{3});
  auto r = login("t-huge", "secret");
  ASSERT_EQ(pre_auth(*r), RLM_MODULE_OK);
  auto calls = capture->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], "sms");
  EXPECT_TRUE(log->contains("[otp] (otp_pre_authenticate): E-mail script cannot be made"));
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE));
}

TEST_F(OtpLogin, FailingCommandStillCountsAsSentAndItsStatusIsLogged) {
  // The command ends with status 3 after the three values are filled in. The OTP still counts as
  // sent, so the member is challenged anyway.
  settings.set("sms_cmd", "exit 3 %s %s %s");
  start();
  add_member("t-exit", Member{1});
  auto r = login("t-exit", "secret");
  ASSERT_EQ(pre_auth(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE));
  EXPECT_TRUE(log->contains("SMS script ended with exit status [3] to [t-exit]")) << log->all();
}

TEST_F(OtpLogin, NoSecretEverReachesTheLog) {
  // A high debug level makes the module log as much as it can while the checks below run.
  debug_flag = 2;
  // The extra no_such_column makes the update fail, which forces a database error line that quotes
  // the statement with the aes_encrypt arguments masked.
  settings.set("member_update1_query",
               "update OTP_member set OTP_number = aes_encrypt('%s', '%s'), OTP_time = '%s', no_such_column = 1 "
               "where user_name = '%s'");
  start();
  add_member("t-secret", Member{3});
  auto fail = login("t-secret", "pa55-word!", "ras", "pa55-word!");
  EXPECT_EQ(pre_auth(*fail), RLM_MODULE_FAIL);
  EXPECT_TRUE(log->contains("database query error, update OTP_member set OTP_number = aes_encrypt('******', "
                            "'**************')")) << log->all();

  // The valid statement lets one login succeed and send an OTP, and then a wrong password is tried
  // with the same stored one.
  settings.set("member_update1_query",
               "update OTP_member set OTP_number = aes_encrypt('%s', '%s'), OTP_time = '%s' where user_name = '%s'");
  start();
  auto r = login("t-secret", "pa55-word!", "ras", "pa55-word!");
  ASSERT_EQ(pre_auth(*r), RLM_MODULE_OK);
  auto wrong = login("t-secret", "Wr0ng-pass", "ras", "pa55-word!");
  pre_auth(*wrong);
  debug_flag = 0;
  std::string otp = capture->calls().at(0).at(1).substr(4);
  std::string all = log->all();
  // This line proves the log is not empty, so the searches below cannot pass for lack of text.
  EXPECT_TRUE(log->contains("Start SMS script")) << all;
  // None of the secrets may appear anywhere in the collected log: the OTP, the right password, the
  // wrong password or the seed.
  for (const std::string &secret : {otp, std::string("pa55-word!"), std::string("Wr0ng-pass"),
                                    std::string(kvt::test::kSeed)})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
}

}  // namespace
