#include "login_fixture.h"

#include <cstdlib>
#include <ctime>

namespace kvt::test {

void LoginFixture::begin(const char *module, const char *user_prefix, const Settings &server_settings) {
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
  module_ = module;
  prefix_ = user_prefix;
  server_base_ = server_settings;
  log = std::make_unique<LogCapture>();
  db = std::make_unique<TestDb>();
  db->exec("delete from OTP_member where user_name like '" + prefix_ + "%'");
  capture = std::make_unique<CaptureScript>(service_env("KVT_TEST_DIR"));
  server({});
  settings = mysql_section(module);
  settings.set("sms_cmd", capture->command() + " sms %s %s %s")
      .set("sms_message", "OTP %s")
      .set("sms_sender", "1588-0000")
      .set("mail_cmd", capture->command() + " mail %s %s %s %s")
      .set("mail_message", "Your OTP is %s.")
      .set("mail_subject", "OTP for login")
      .set("mail_sender", "otp@example.com")
      .set("reply_attr_for_user_status_ok", "Filter-Id")
      .set("reply_value_for_user_status_ok", "status-ok")
      .set("reply_attr_for_user_status_error", "Class")
      .set("reply_value_for_user_status_error", "status-error");
}

void LoginFixture::TearDown() {
  instance.reset();
  main_.reset();
  if (db) db->exec("delete from OTP_member where user_name like '" + prefix_ + "%'");
}

void LoginFixture::start() {
  instance.reset();
  instance = std::make_unique<Instance>(module_, settings);
  ASSERT_EQ(instance->result(), 2) << log->all();
}

void LoginFixture::server(const Settings &extra) {
  Settings all = server_base_;
  for (const auto &[key, value] : extra) {
    bool replaced = false;
    for (auto &[k, v] : all)
      if (k == key) {
        v = value;
        replaced = true;
      }
    if (!replaced) all.emplace_back(key, value);
  }
  main_.reset();
  main_ = std::make_unique<MainConfig>(all);
}

}  // namespace kvt::test
