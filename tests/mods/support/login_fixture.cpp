/*
 * Supplies the login fixture both modules share. begin pins the time zone, merges the common
 * server settings with the module's, and clears the suite's members. It then creates the log
 * capture, the database, the capture script, the main config and the module section, in that
 * order. start instantiates the module from settings, and server rebuilds the main config with
 * overrides. TearDown drops the instance and the config before deleting the members.
 */
#include "login_fixture.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace kvt::test {
namespace {

// Server settings and message templates both modules' tests use.
const Settings kCommonServer = {
    {"password_seed", kSeed},
    {"check_aaamon_user", "aaamon"},
    {"max_fail_count", "5"},
    {"messages.err_auth_017_2", "temporary password"},
    {"messages.err_auth_017_3", "password too old"},
    {"messages.err_auth_017_4", "dormant account"},
    {"messages.err_auth_017_5", "web fail count %d"},
    {"messages.err_auth_017_6", "otp status [%s]"},
    {"messages.err_auth_017_9", "no media"},
    {"messages.err_auth_018_1", "locked after %d (onepass)"},
};

}  // namespace

void LoginFixture::begin(const char *module, const char *user_prefix, const Settings &server_settings) {
  // Pins TZ so that local_time_text and the module's time stamps agree on Asia/Seoul. tzset makes
  // the change take effect in this process.
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
  module_ = module;
  prefix_ = user_prefix;
  server_base_ = kCommonServer;
  // The module's settings are appended after the common ones without removing duplicates. server
  // later overwrites every entry whose key matches.
  server_base_.insert(server_base_.end(), server_settings.begin(), server_settings.end());
  log = std::make_unique<LogCapture>();
  db = std::make_unique<TestDb>();
  // Only members whose names start with this suite's prefix are deleted.
  db->exec("delete from OTP_member where user_name like '" + prefix_ + "%'");
  capture = std::make_unique<CaptureScript>(service_env("KVT_TEST_DIR"));
  // server({}) installs the merged settings unchanged; it needs server_base_ to be filled first.
  server({});
  settings = login_section(module, capture->command());
}

Section login_section(const char *module, const std::string &command) {
  // Starts from the MariaDB section. The SMS and mail commands call the capture script with the
  // medium name first and then the module's format values. The reply attribute pairs cover status
  // ok and status error.
  Section settings = mysql_section(module);
  settings.set("sms_cmd", command + " sms %s %s %s")
      .set("sms_message", "OTP %s")
      .set("sms_sender", "1588-0000")
      .set("mail_cmd", command + " mail %s %s %s %s")
      .set("mail_message", "Your OTP is %s.")
      .set("mail_subject", "OTP for login")
      .set("mail_sender", "otp@example.com")
      .set("reply_attr_for_user_status_ok", "Filter-Id")
      .set("reply_value_for_user_status_ok", "status-ok")
      .set("reply_attr_for_user_status_error", "Class")
      .set("reply_value_for_user_status_error", "status-error");
  return settings;
}

void LoginFixture::TearDown() {
  // The instance is detached before the main config is freed and before the members are deleted.
  instance.reset();
  main_.reset();
  // db is still null if begin never got as far as creating it.
  if (db) db->exec("delete from OTP_member where user_name like '" + prefix_ + "%'");
}

void LoginFixture::start() {
  // Resetting first lets the old instance detach before the new one is built.
  instance.reset();
  instance = std::make_unique<Instance>(module_, settings);
  // Any instantiate result other than 2 fails the test and shows the captured log. The ASSERT
  // returns only from start.
  ASSERT_EQ(instance->result(), 2) << log->all();
}

void LoginFixture::server(const Settings &extra) {
  Settings all = server_base_;
  for (const auto &[key, value] : extra) {
    bool replaced = false;
    // Every entry with the key is replaced, not only the first, and an absent key is appended. For
    // example, extra {max_fail_count, 3} turns the common 5 into 3.
    for (auto &[k, v] : all)
      if (k == key) {
        v = value;
        replaced = true;
      }
    if (!replaced) all.emplace_back(key, value);
  }
  // The old config is freed before the new one loads.
  main_.reset();
  main_ = std::make_unique<MainConfig>(all);
}

void LoginFixture::register_hw_token(const std::string &user, const std::string &serial, const std::string &model,
                                     const char *api, const char *key, const char *offset, const char *date,
                                     const char *vendor) {
  auto q = [&](const char *v) { return v ? db->quote(v) : std::string("NULL"); };
  // The user's old registration and the serial's old management row are removed first. The model
  // row is inserted with ignore, so an existing model keeps its api code.
  db->exec("delete from hw_otp_registration where user_name = " + db->quote(user));
  db->exec("delete from hw_otp_management where serial_number = " + db->quote(serial));
  db->exec("insert ignore into hw_otp_model (model_code, api_code) values (" + db->quote(model) + ", " + q(api) +
           ")");
  db->exec("insert into hw_otp_management (serial_number, model_code, vendor_code, otp_key, otp_offset, "
           "change_date) values (" + db->quote(serial) + ", " + db->quote(model) + ", " + q(vendor) + ", " + q(key) +
           ", " + q(offset) + ", " + q(date) + ")");
  db->exec("insert into hw_otp_registration (user_name, serial_number) values (" + db->quote(user) + ", " +
           db->quote(serial) + ")");
}

void LoginFixture::agent_tokens(const std::string &lines) {
  // The file name carries the process id, so test processes running at the same time write
  // separate token files.
  std::string path = service_env("KVT_TEST_DIR") + "/tokens-" + std::to_string(getpid());
  std::ofstream(path) << lines;
  setenv("KVT_OTP_AGENT_TOKENS", path.c_str(), 1);
}

}  // namespace kvt::test
