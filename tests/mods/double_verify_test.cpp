// Kvtdouble's verification: tokens with their windows, failure counting and
// the lock, type codes, reuse and expiry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

#include "support/double_login.h"
#include "support/totp_reference.h"

namespace {

using kvt::test::DoubleLogin;
using kvt::test::DoubleMember;
using kvt::test::hex_of;
using kvt::test::reference_totp;
using kvt::test::Via;

const std::string kKey = "double-sw-key-0123456789";

class DoubleVerify : public DoubleLogin {
 protected:
  void SetUp() override {
    DoubleLogin::SetUp();
    now_ = time(nullptr) / 60 * 60;
    setenv("KVT_OTP_FAKE_TIME", std::to_string(static_cast<long long>(now_)).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KVT_OTP_FAKE_TIME");
    unsetenv("KVT_OTP_AGENT_TOKENS");
    DoubleLogin::TearDown();
  }
  void software_member(const std::string &user) {
    add_member(user, DoubleMember{8});
    set_column(user, "OTP_secret_key", "aes_encrypt('" + kKey + "', '" + kvt::test::kSeed + "')");
  }
  std::string code_at(int periods) { return reference_totp("sha256", 60, 6, hex_of(kKey), now_ + periods * 60); }
  // A one-pass login with the OTP typed as Realm (password accepted).
  std::unique_ptr<kvt::test::Request> realm_login(const std::string &user, const std::string &otp) {
    auto r = request(user, "secret", Via{USER_TYPE_NONE, "x", nullptr}, nullptr, otp.c_str());
    process(*r);
    return r;
  }
  time_t now_;
};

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
    set_column("d-sw", "OTP_number_prev", "NULL");
    set_column("d-sw", "OTP_fail_count", "0");
    auto r = realm_login("d-sw", code_at(t.periods));
    EXPECT_EQ((*r)->reply->code, t.code) << t.periods << "/" << t.bound << "\n" << log->all();
    EXPECT_STREQ((*r)->cause_code, t.cause) << t.periods << "/" << t.bound;
  }
}

TEST_F(DoubleVerify, FailuresAreCountedAndLockTheMember) {
  software_member("d-lock");
  std::string wrong = code_at(0) == "123456" ? "654321" : "123456";
  set_column("d-lock", "OTP_fail_count", "3");
  auto r = realm_login("d-lock", wrong);
  EXPECT_STREQ((*r)->cause_code, "err_auth_018_2");
  EXPECT_STREQ((*r)->errorstr, "fail 4 of 5");
  EXPECT_EQ(column("d-lock", "OTP_fail_count"), "4");

  r = realm_login("d-lock", wrong);
  EXPECT_STREQ((*r)->cause_code, "err_auth_018_3");
  EXPECT_EQ(column("d-lock", "OTP_fail_count"), "5");
  EXPECT_EQ(column("d-lock", "OTP_status"), "0");

  r = realm_login("d-lock", code_at(0));
  EXPECT_STREQ((*r)->cause_code, "err_auth_017_6") << "a locked member is refused before any OTP test";
}

TEST_F(DoubleVerify, NoFailCountWithoutAMaximum) {
  server({{"max_fail_count", "0"}});
  software_member("d-nomax");
  auto r = realm_login("d-nomax", code_at(0) == "000000" ? "111111" : "000000");
  EXPECT_STREQ((*r)->cause_code, "err_auth_017");
  EXPECT_EQ(column("d-nomax", "OTP_fail_count"), "0");
}

TEST_F(DoubleVerify, CorrectOtpResetsTheCountAndRepliesTheAddress) {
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

  auto again = realm_login("d-ok", code_at(0));
  EXPECT_STREQ((*again)->cause_code, "err_auth_017_0");
}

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

TEST_F(DoubleVerify, SecondDigestRequestCountsAWrongOtpButARealmOneNot) {
  add_member("d-count", DoubleMember{1});
  Via via{USER_TYPE_NONE, "digest", nullptr};
  auto first = request("d-count", "secret", via);
  process(*first);
  std::string state = aaad_request_value(first->get(), AAAD_LIST_REPLY, PW_STATE);
  std::string wrong = last_sms_otp() == "111111" ? "222222" : "111111";

  auto realm = request("d-count", "whatever", via, state.c_str(), wrong.c_str());
  process(*realm);
  EXPECT_EQ((*realm)->reply->code, 3u);
  EXPECT_EQ(column("d-count", "OTP_fail_count"), "0");

  auto counted = request("d-count", wrong.c_str(), via, state.c_str());
  process(*counted);
  EXPECT_EQ((*counted)->reply->code, 3u);
  EXPECT_EQ(column("d-count", "OTP_fail_count"), "1");
  EXPECT_STREQ((*counted)->cause_code, "err_auth_018_2");
}

TEST_F(DoubleVerify, IssuedOtpExpires) {
  add_member("d-exp", DoubleMember{1});
  set_column("d-exp", "OTP_number", "aes_encrypt('424242', '" + std::string(kvt::test::kSeed) + "')");
  set_column("d-exp", "OTP_time", "'" + kvt::test::local_time_text(time(nullptr) - 5) + "'");
  auto r = realm_login("d-exp", "424242");
  EXPECT_STREQ((*r)->cause_code, "err_auth_017_1");
}

TEST_F(DoubleVerify, AgentDriftThatMovedTooFarIsExpired) {
  unsetenv("KVT_OTP_FAKE_TIME");
  std::string key = "3132333435363738393031323334353637383930";
  std::string path = kvt::test::service_env("KVT_TEST_DIR") + "/dtokens-" + std::to_string(getpid());
  std::ofstream(path) << "D-AG1 " << key << " 60 6 1 600\n";
  setenv("KVT_OTP_AGENT_TOKENS", path.c_str(), 1);
  add_member("d-agent", DoubleMember{9});
  db->exec("delete from hw_otp_registration where user_name = 'd-agent'");
  db->exec("delete from hw_otp_management where serial_number = 'D-AG1'");
  db->exec("insert ignore into hw_otp_model (model_code, api_code) values ('D-1010', '1010')");
  db->exec("insert into hw_otp_management (serial_number, model_code, vendor_code, otp_offset, change_date) values "
           "('D-AG1', 'D-1010', '011', '0', '" + kvt::test::local_time_text(time(nullptr), "%Y%m%d") + "000000')");
  db->exec("insert into hw_otp_registration (user_name, serial_number) values ('d-agent', 'D-AG1')");
  time_t when = time(nullptr);
  auto r = request("d-agent", "secret", Via{USER_TYPE_NONE, "x", nullptr}, nullptr,
                   reference_totp("sha1", 60, 6, key, when + 600).c_str());
  (*r)->timestamp = when;
  process(*r);
  EXPECT_STREQ((*r)->cause_code, "err_auth_017_1") << log->all();
  db->exec("delete from hw_otp_registration where user_name = 'd-agent'");
  db->exec("delete from hw_otp_management where serial_number = 'D-AG1'");
}

}  // namespace
