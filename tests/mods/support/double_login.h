// A Kvtdouble instance against the test MariaDB with its default
// statements, delivery commands that record their calls and server message
// templates: the ground of the two-step login tests.
#ifndef KVT_TEST_DOUBLE_LOGIN_H
#define KVT_TEST_DOUBLE_LOGIN_H

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

#include "login_fixture.h"

namespace kvt::test {

struct DoubleMember {
  int flag = 1;
  int portal = 0;
  const char *otp_status = "1";
  const char *email = "bob@example.com";
  const char *emailex = "bob@ext.example.org";
  const char *phone = "010-5555-0000";
};

// How the request reaches the server.
struct Via {
  int user_type = USER_TYPE_NONE;
  const char *nas_table = "digest";    // the client's NAS table id
  const char *nas = nullptr;           // NAS-Identifier
};

// Kvtdouble's default member select with a further condition.
std::string double_member_select_and(const std::string &condition);

class DoubleLogin : public LoginFixture {
 protected:
  void SetUp() override;
  void add_member(const std::string &user, const DoubleMember &m);
  void set_column(const std::string &user, const std::string &column, const std::string &sql_value);
  std::optional<std::string> column(const std::string &user, const std::string &column);

  // A request as the server hands it to the module: the password judged
  // against "secret" (or the server's verdict forced by code).
  std::unique_ptr<Request> request(const std::string &user, const char *password, const Via &via,
                                   const char *state = nullptr, const char *realm = nullptr);
  // PRE_AUTH, the server's password check, POST_AUTH.
  int process(Request &r);
  // The OTP the last SMS carried ("OTP <otp>").
  std::string last_sms_otp();
  // The State of the OTP challenge that the right password brings through
  // the digest NAS, at time when (0: now); empty when none came.
  std::string digest_state(const std::string &user, time_t when = 0);

  // The NAS that leaves the password to the server and asks the OTP by a
  // challenge.
  const Via kDigest{USER_TYPE_NONE, "digest", nullptr};
};

}  // namespace kvt::test

#endif
