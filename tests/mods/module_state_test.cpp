// Both modules on one site: one password seed and, by default, one state
// message. A challenge's State answers only the module that made it, so the
// State of a Kvtotp login never takes a Kvtdouble request past the password
// step, nor the other way round.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/double_login.h"
#include "support/login_settings.h"

namespace {

using kvt::test::Instance;
using kvt::test::Request;

class ModuleState : public kvt::test::DoubleLogin {
 protected:
  void SetUp() override {
    DoubleLogin::SetUp();
    kvt::test::Section otp = settings;
    otp.name1 = "Kvtotp";
    for (const auto &[key, value] : kvt::test::kOtpMemberStatements) otp.set(key, value);
    otp_ = std::make_unique<Instance>("Kvtotp", otp);
    ASSERT_EQ(otp_->result(), 2) << log->all();
  }
  void TearDown() override {
    otp_.reset();
    DoubleLogin::TearDown();
  }

  int otp_pre_auth(Request &r) {
    return aaad_module_call(kvt::test::module("Kvtotp"), otp_->raw(), RLM_COMPONENT_PRE_AUTH, r.get());
  }
  // Kvtotp's challenge to user: its State.
  std::string otp_state(const std::string &user) {
    auto first = request(user, "secret", kDigest);
    EXPECT_EQ(otp_pre_auth(*first), RLM_MODULE_OK);
    EXPECT_EQ((*first)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE)) << log->all();
    const char *state = aaad_request_value(first->get(), AAAD_LIST_REPLY, PW_STATE);
    return state ? state : "";
  }
  // Whether the module takes otp with this State as the answer to its
  // challenge: Kvtotp passes it on to its OTP step, Kvtdouble accepts it.
  bool answers(const char *module, const std::string &user, const std::string &otp, const std::string &state) {
    auto r = request(user, otp.c_str(), kDigest, state.c_str());
    if (std::string(module) == "Kvtdouble") {
      process(*r);
      return (*r)->reply->code == PW_AUTHENTICATION_ACK;
    }
    otp_pre_auth(*r);
    const char *auth_type = aaad_request_value(r->get(), AAAD_LIST_CONTROL, PW_AUTH_TYPE);
    return (*r)->reply->code == 0 && auth_type && std::string(auth_type) == "OTP";
  }

  std::unique_ptr<Instance> otp_;
};

TEST_F(ModuleState, EachModuleTakesOnlyItsOwnState) {
  add_member("d-state", kvt::test::DoubleMember{1});
  const std::string by_otp = otp_state("d-state");
  const std::string by_double = digest_state("d-state");
  const std::string issued = last_sms_otp();  // Kvtdouble's, the one now stored
  ASSERT_FALSE(by_otp.empty() || by_double.empty() || issued.empty());
  const struct {
    const char *module;
    const std::string &state;
    bool answers;
  } tries[] = {
      // The other module's States first: the own ones take the OTP.
      {"Kvtotp", by_double, false},
      {"Kvtdouble", by_otp, false},
      {"Kvtotp", by_otp, true},
      {"Kvtdouble", by_double, true},
  };
  for (const auto &t : tries)
    EXPECT_EQ(answers(t.module, "d-state", issued, t.state), t.answers)
        << t.module << " given " << (&t.state == &by_otp ? "Kvtotp's" : "Kvtdouble's") << " State\n"
        << log->all();
}

}  // namespace
