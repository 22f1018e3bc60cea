// What the login tests of both modules share: a module instance against the
// test MariaDB with delivery commands that record their calls, status pairs,
// and the server's main settings.
#ifndef KVT_TEST_LOGIN_FIXTURE_H
#define KVT_TEST_LOGIN_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture_script.h"
#include "module_fixture.h"
#include "test_db.h"

namespace kvt::test {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Mail values that a shell would split or run if they were not each passed
// as one word.
struct HostileMail {
  static constexpr const char *kSubject = "it's $(id) `id` ; | & \\ \"x\"";
  static constexpr const char *kSender = "a'b c\"; rm -rf /tmp/x #";
  static constexpr const char *kAddress = "x'; touch /tmp/kvt-pwned; '@e.com";
  static constexpr const char *kExternal = "$(reboot)@ext.example.org";
};

// A module's section for the test MariaDB whose SMS and mail commands run
// command with the medium's name ("sms", "mail") and the values, and with
// the status pairs the login tests read.
Section login_section(const char *module, const std::string &command);

class LoginFixture : public ::testing::Test {
 protected:
  // Pins TZ, clears the members whose names begin with user_prefix, loads
  // the common server settings plus server_settings, and prepares settings
  // for module with the delivery and status settings.
  void begin(const char *module, const char *user_prefix, const Settings &server_settings);
  void TearDown() override;

  // Instantiates the module with settings.
  void start();
  // The server's settings with extra ones added or replaced.
  void server(const Settings &extra);
  // Registers user's hardware token serial of model (whose api code is api)
  // with its key, stored drift and drift date (null: NULL), replacing what
  // was registered for either before.
  void register_hw_token(const std::string &user, const std::string &serial, const std::string &model,
                         const char *api, const char *key, const char *offset, const char *date,
                         const char *vendor = "1001");
  // The token agent stand-in's tokens: "serial hex-key period digits
  // algorithm drift [answer]" lines.
  void agent_tokens(const std::string &lines);

  Section settings;
  std::unique_ptr<MainConfig> main_;
  std::unique_ptr<CaptureScript> capture;
  std::unique_ptr<Instance> instance;
  std::unique_ptr<TestDb> db;
  std::unique_ptr<LogCapture> log;

 private:
  const char *module_ = nullptr;
  std::string prefix_;
  Settings server_base_;
};

}  // namespace kvt::test

#endif
