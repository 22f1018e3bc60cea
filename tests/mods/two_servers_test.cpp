// Several servers on one AAA database: the answer to a challenge may reach
// another server of the site or a restarted one, and two servers given the
// same OTP at once accept it once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/double_login.h"
#include "support/otp_login.h"

namespace {

using kvt::test::Instance;
using kvt::test::Section;

std::string setting_of(const Section &s, const std::string &key) {
  for (const auto &[k, v] : s.pairs)
    if (k == key) return v;
  return "";
}

// What a racing server did with its answer, as its exit status.
enum RaceOutcome { kAccepted = 10, kRefusedAsReused = 11, kOther = 12, kNoInstance = 13 };

// Two servers (child processes, each with its own instance and connections)
// answer at the same moment; their outcomes.
template <typename Answer>
std::pair<int, int> race(const char *module_name, const Section &section, Answer &&answer) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) return {-1, -1};
  pid_t pids[2];
  for (pid_t &pid : pids) {
    pid = fork();
    if (pid == 0) {
      auto *server = new Instance(module_name, section);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(kOther);
      if (server->result() != 2) _exit(kNoInstance);
      _exit(answer(*server));
    }
  }
  char bytes[2];
  for (int got = 0; got < 2;) {
    ssize_t n = read(ready[0], bytes, 2 - got);
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  if (write(go[1], "gg", 2) != 2) ADD_FAILURE() << "cannot start the race";
  int outcome[2];
  for (int i = 0; i < 2; ++i) {
    int status = 0;
    waitpid(pids[i], &status, 0);
    outcome[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  return {outcome[0], outcome[1]};
}

int outcome_of(const REQUEST *r) {
  if (r->reply->code == PW_AUTHENTICATION_ACK) return kAccepted;
  if (r->reply->code == PW_AUTHENTICATION_REJECT && std::string(r->cause_code) == "err_auth_017_0")
    return kRefusedAsReused;
  return kOther;
}

class OtpServers : public kvt::test::OtpLogin {
 protected:
  int answer_on(Instance &server, const std::string &user, const Challenge &c) {
    auto r = login(user, c.otp.c_str());
    r->add("State", c.state.c_str());
    aaad_loaded loaded{kvt::test::module("Kvtotp"), server.raw()};
    aaad_process(&loaded, 1, r->get());
    return outcome_of(r->get());
  }
};

TEST_F(OtpServers, AnyServerOfTheSiteVerifiesTheState) {
  add_member("t-site", kvt::test::Member{1});
  Instance other_server("Kvtotp", settings);
  ASSERT_EQ(other_server.result(), 2);
  auto c = challenge("t-site");
  EXPECT_EQ(answer_on(other_server, "t-site", c), kAccepted) << log->all();

  c = challenge("t-site");
  start();  // this server restarts
  EXPECT_EQ(answer_on(*instance, "t-site", c), kAccepted) << log->all();

  c = challenge("t-site");
  server({{"password_seed", "another-site-seed"}});
  Instance foreign("Kvtotp", settings);
  auto r = login("t-site", c.otp.c_str());
  r->add("State", c.state.c_str());
  EXPECT_EQ(aaad_module_call(kvt::test::module("Kvtotp"), foreign.raw(), RLM_COMPONENT_AUTH, r->get()),
            RLM_MODULE_NOOP)
      << "a server with another seed does not take the State";
}

TEST_F(OtpServers, OneOtpRacingToTwoServersIsAcceptedOnce) {
  add_member("t-race", kvt::test::Member{1});
  // Each server reads the member slowly, so both have read it before either
  // records the OTP.
  Section racing = settings;
  racing.set("member_select2_query", setting_of(settings, "member_select2_query") + " and sleep(0.3) = 0");
  for (int round = 0; round < 5; ++round) {
    auto c = challenge("t-race");
    auto [a, b] = race("Kvtotp", racing, [&](Instance &server) { return answer_on(server, "t-race", c); });
    EXPECT_TRUE((a == kAccepted && b == kRefusedAsReused) || (a == kRefusedAsReused && b == kAccepted))
        << "round " << round << ": " << a << " and " << b;
  }
}

class DoubleServers : public kvt::test::DoubleLogin {
 protected:
  // A digest challenge on this server: its State and OTP.
  std::pair<std::string, std::string> challenge(const std::string &user) {
    std::string state = digest_state(user);
    return {state, last_sms_otp()};
  }
  int answer_on(Instance &server, const std::string &user, const std::pair<std::string, std::string> &c) {
    auto r = request(user, c.second.c_str(), kDigest, c.first.c_str());
    aaad_loaded loaded{kvt::test::module("Kvtdouble"), server.raw()};
    aaad_process(&loaded, 1, r->get());
    return outcome_of(r->get());
  }
};

TEST_F(DoubleServers, AnyServerOfTheSiteVerifiesTheState) {
  add_member("d-site", kvt::test::DoubleMember{1});
  Instance other_server("Kvtdouble", settings);
  ASSERT_EQ(other_server.result(), 2);
  EXPECT_EQ(answer_on(other_server, "d-site", challenge("d-site")), kAccepted) << log->all();

  auto c = challenge("d-site");
  start();
  EXPECT_EQ(answer_on(*instance, "d-site", c), kAccepted) << log->all();

  c = challenge("d-site");
  server({{"password_seed", "another-site-seed"}});
  Instance foreign("Kvtdouble", settings);
  EXPECT_EQ(answer_on(foreign, "d-site", c), kOther) << "a server with another seed does not take the State";
}

TEST_F(DoubleServers, OneOtpRacingToTwoServersIsAcceptedOnce) {
  add_member("d-race", kvt::test::DoubleMember{1});
  Section racing = settings;
  racing.set("member_select1_query",
             "select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, "
             "user_phone_number, aes_decrypt(OTP_number, '%s'), aes_decrypt(OTP_number_prev, '%s'), "
             "aes_decrypt(OTP_secret_key, '%s'), OTP_time, start_date, end_date, user_ip_address, OTP_fail_count "
             "from OTP_member where user_name = '%%{SQL-User-Name}' and sleep(0.3) = 0");
  for (int round = 0; round < 5; ++round) {
    auto c = challenge("d-race");
    auto [a, b] = race("Kvtdouble", racing, [&](Instance &server) { return answer_on(server, "d-race", c); });
    EXPECT_TRUE((a == kAccepted && b == kRefusedAsReused) || (a == kRefusedAsReused && b == kAccepted))
        << "round " << round << ": " << a << " and " << b;
  }
}

}  // namespace
