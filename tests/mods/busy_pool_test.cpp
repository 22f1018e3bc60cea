// Logins while the database handles are busy: a failing stage ends the
// login rejected, never accepted on the password alone, and a wrong OTP is
// counted on the handle its login already holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/double_login.h"
#include "support/otp_login.h"

namespace {

using kvt::test::symbol;

// Holds handles of a module instance's pool while it lives: all of them, or
// all but keep_free.
class BusyHandles {
 public:
  BusyHandles(const std::string &prefix, const char *module, OTPSQL_INST *inst, int keep_free = 0)
      : release_(symbol<int (*)(OTPSQL_INST *, SQLSOCK *)>(module, (prefix + "_release_socket").c_str())),
        inst_(inst) {
    auto get = symbol<SQLSOCK *(*)(OTPSQL_INST *)>(module, (prefix + "_get_socket").c_str());
    while (SQLSOCK *s = get(inst)) held_.push_back(s);
    for (; keep_free > 0 && !held_.empty(); --keep_free) {
      release_(inst_, held_.back());
      held_.pop_back();
    }
  }
  ~BusyHandles() {
    for (SQLSOCK *s : held_) release_(inst_, s);
  }
  size_t size() const { return held_.size(); }

 private:
  int (*release_)(OTPSQL_INST *, SQLSOCK *);
  OTPSQL_INST *inst_;
  std::vector<SQLSOCK *> held_;
};

using OtpBusyPool = kvt::test::OtpLogin;

TEST_F(OtpBusyPool, NoHandleForThePasswordStepEndsRejected) {
  add_member("t-busy", kvt::test::Member{1});
  BusyHandles busy("otp", "Kvtotp", instance->inst());
  ASSERT_GT(busy.size(), 0u);
  auto r = login("t-busy", "secret");
  EXPECT_EQ(process(*r), RLM_MODULE_FAIL) << log->all();
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT)) << "the right password alone";
}

TEST_F(OtpBusyPool, AWrongOtpIsCountedOnTheHandleItsLoginHolds) {
  add_member("t-busy", kvt::test::Member{1});
  auto c = challenge("t-busy");
  BusyHandles busy("otp", "Kvtotp", instance->inst(), 1);
  int rc;
  auto r = answer("t-busy", c.otp == "123456" ? "654321" : "123456", c.state, &rc);
  EXPECT_EQ(rc, RLM_MODULE_REJECT) << log->all();
  EXPECT_EQ(db->one("select OTP_fail_count from OTP_member where user_name = 't-busy'"), "1");
}

using DoubleBusyPool = kvt::test::DoubleLogin;

TEST_F(DoubleBusyPool, NoHandleForPostAuthTurnsTheAcceptIntoAReject) {
  add_member("d-busy", kvt::test::DoubleMember{1});
  BusyHandles busy("double", "Kvtdouble", instance->inst());
  auto r = request("d-busy", "secret", kDigest);
  EXPECT_EQ(process(*r), RLM_MODULE_FAIL) << log->all();
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT)) << "the server accepted the password";
}

}  // namespace
