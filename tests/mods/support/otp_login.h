// A Kvtotp instance against the test MariaDB with member statements, SMS
// and mail commands that record their calls, and server message templates:
// the ground of the login tests.
#ifndef KVT_TEST_OTP_LOGIN_H
#define KVT_TEST_OTP_LOGIN_H

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "login_fixture.h"

namespace kvt::test {

struct Member {
  int flag = 1;
  int status = 0;
  const char *otp_status = "1";
  const char *email = "alice@example.com";
  const char *emailex = "alice@ext.example.org";
  const char *phone = "010-1234-5678";
};

class OtpLogin : public LoginFixture {
 protected:
  void SetUp() override;

  void add_member(const std::string &user, const Member &m);
  // A first request of a login, known to the server with this password.
  std::unique_ptr<Request> login(const std::string &user, const char *password, const char *nas = "ras",
                                 const char *cleartext = "secret");
  int pre_auth(Request &r);
  int auth(Request &r);
  // The server's handling: PRE_AUTH, then AUTH when Auth-Type is OTP.
  int process(Request &r);

  // A first request answered with a challenge: its State and the OTP that
  // went out by SMS (empty for token members).
  struct Challenge {
    std::string state;
    std::string otp;
  };
  Challenge challenge(const std::string &user, time_t when = 0);
  // The answer to a challenge, run through the server.
  std::unique_ptr<Request> answer(const std::string &user, const std::string &otp, const std::string &state,
                                  int *result, time_t when = 0);

  // The OTP stored for the user, decrypted.
  std::optional<std::string> stored_otp(const std::string &user);
  // Waits for the user's login history row; its auth_type or nullopt.
  std::optional<std::string> history_row(const std::string &user, time_t when);
};

}  // namespace kvt::test

#endif
