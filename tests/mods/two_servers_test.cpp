// Several servers on one AAA database: the answer to a challenge may reach
// another server of the site or a restarted one, and two servers given the
// same OTP at once accept it once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <thread>

#include "support/double_login.h"
#include "support/named_lock.h"
#include "support/otp_login.h"
#include "support/test_db.h"

namespace {

using kvt::test::Instance;
using kvt::test::Section;

std::string setting_of(const Section &s, const std::string &key) {
  for (const auto &[k, v] : s.pairs)
    if (k == key) return v;
  return "";
}

// Racing logins read the member, then wait on a database lock the test
// holds until every one of them waits there: all have read the row before
// any of them writes, however slowly the machine runs.
using ReadBarrier = kvt::test::NamedLock;

// What a racing server did with its answer.
enum RaceOutcome { kAccepted = 10, kRefusedAsReused = 11, kOther = 12, kNoInstance = 13 };

// Two servers (child processes, each with its own instance and connections)
// run body at the same moment; what each wrote back (its report), or the
// way it ended when it wrote nothing.
// With a barrier, the race starts with it closed and the parent opens it
// once both servers wait there.
template <typename Body>
std::array<std::string, 2> race_reports(const char *module_name, const Section &section, Body &&body,
                                        ReadBarrier *barrier = nullptr) {
  int ready[2], go[2], back[2][2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(back[0]) != 0 || pipe(back[1]) != 0) return {"no pipe", "no pipe"};
  pid_t pids[2];
  for (int i = 0; i < 2; ++i) {
    pids[i] = fork();
    if (pids[i] == 0) {
      auto *server = new Instance(module_name, section);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(1);
      std::string report = server->result() == 2 ? body(*server) : std::string("no instance");
      for (size_t done = 0; done < report.size();) {
        ssize_t n = write(back[i][1], report.data() + done, report.size() - done);
        if (n <= 0) _exit(1);
        done += static_cast<size_t>(n);
      }
      _exit(0);
    }
    close(back[i][1]);
  }
  char bytes[2];
  for (int got = 0; got < 2;) {
    ssize_t n = read(ready[0], bytes, 2 - got);
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  if (barrier) barrier->hold();
  if (write(go[1], "gg", 2) != 2) ADD_FAILURE() << "cannot start the race";
  if (barrier && !barrier->open_when_waiting(2)) ADD_FAILURE() << "the servers never both read the member";
  std::array<std::string, 2> reports;
  for (int i = 0; i < 2; ++i) {
    char buf[4096];
    for (ssize_t n; (n = read(back[i][0], buf, sizeof buf)) > 0;) reports[i].append(buf, static_cast<size_t>(n));
    close(back[i][0]);
    int status = 0;
    waitpid(pids[i], &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) reports[i] += " (ended with status " + std::to_string(status) + ")";
  }
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  return reports;
}

// The same for one answer each, whose outcome is a number.
template <typename Answer>
std::pair<int, int> race(const char *module_name, const Section &section, ReadBarrier &barrier, Answer &&answer) {
  auto reports = race_reports(
      module_name, section, [&](Instance &server) { return std::to_string(answer(server)); }, &barrier);
  int outcome[2];
  for (int i = 0; i < 2; ++i) {
    const std::string &r = reports[i];
    if (std::from_chars(r.data(), r.data() + r.size(), outcome[i]).ec != std::errc()) outcome[i] = -1;
  }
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
  // Both servers have read the member before either records the OTP.
  ReadBarrier barrier("kvt-otp-race");
  Section racing = settings;
  racing.set("member_select2_query", setting_of(settings, "member_select2_query") + " and " + barrier.condition());
  for (int round = 0; round < 5; ++round) {
    auto c = challenge("t-race");
    auto [a, b] = race("Kvtotp", racing, barrier, [&](Instance &server) { return answer_on(server, "t-race", c); });
    EXPECT_TRUE((a == kAccepted && b == kRefusedAsReused) || (a == kRefusedAsReused && b == kAccepted))
        << "round " << round << ": " << a << " and " << b;
  }
}

// With the site "quorv", a wrong OTP's status pair follows the member's
// failure count: two servers counting at the same moment each see their own.
TEST_F(OtpServers, RacingWrongOtpsEachSeeTheirOwnCount) {
  server({{"site", "quorv"}, {"max_fail_count", "2"}, {"messages.err_auth_018_2", "fail %d of %d (%d)"}});
  settings.set("reply_attr_for_user_status_ok", "Class");
  add_member("t-qrace", kvt::test::Member{1});
  ReadBarrier barrier("kvt-otp-count-race");
  Section racing = settings;
  racing.set("member_select2_query", setting_of(settings, "member_select2_query") + " and " + barrier.condition());
  for (int round = 0; round < 3; ++round) {
    db->exec("update OTP_member set OTP_fail_count = 0 where user_name = 't-qrace'");
    auto c = challenge("t-qrace");
    std::string wrong = c.otp == "123456" ? "654321" : "123456";
    auto reports = race_reports("Kvtotp", racing, [&](Instance &server) {
      auto r = login("t-qrace", wrong.c_str());
      r->add("State", c.state.c_str());
      aaad_loaded loaded{kvt::test::module("Kvtotp"), server.raw()};
      aaad_process(&loaded, 1, r->get());
      const char *status = aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_CLASS);
      return std::string(status ? status : "none") + " " + (*r)->errorstr;
    }, &barrier);
    std::array<std::string, 2> expected = {"status-error ", "status-ok fail 1 of 1 (1)"};
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(reports, expected) << "round " << round;
    EXPECT_EQ(db->one("select OTP_fail_count from OTP_member where user_name = 't-qrace'"), "2");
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
  ReadBarrier barrier("kvt-double-race");
  Section racing = settings;
  racing.set("member_select1_query", kvt::test::double_member_select_and(barrier.condition()));
  for (int round = 0; round < 5; ++round) {
    auto c = challenge("d-race");
    auto [a, b] =
        race("Kvtdouble", racing, barrier, [&](Instance &server) { return answer_on(server, "d-race", c); });
    EXPECT_TRUE((a == kAccepted && b == kRefusedAsReused) || (a == kRefusedAsReused && b == kAccepted))
        << "round " << round << ": " << a << " and " << b;
  }
}

// Wrong OTPs for one member from several servers, or several instances of
// one server, at the same moment: together they get max_fail_count counted
// guesses, no more.
class DoubleGuesses : public DoubleServers {
 protected:
  static constexpr int kGuessesEach = 4;
  static constexpr const char *kUser = "d-guess";

  void SetUp() override {
    DoubleServers::SetUp();
    server({{"max_fail_count", "3"}});
    add_member(kUser, kvt::test::DoubleMember{1});
    set_column(kUser, "OTP_number", std::string("aes_encrypt('424242', '") + kvt::test::kSeed + "')");
    racing = settings;
    racing.set("member_select1_query", kvt::test::double_member_select_and(barrier.condition()));
  }
  // A one-pass login with the right password and a wrong OTP as Realm (a
  // counted kind): how it ended, as "<cause> <text>" or "accepted".
  std::string guess(Instance &server, const char *otp = "000000") {
    auto r = request(kUser, "secret", kvt::test::Via{USER_TYPE_NONE, "x", nullptr}, nullptr, otp);
    aaad_loaded loaded{kvt::test::module("Kvtdouble"), server.raw()};
    aaad_process(&loaded, 1, r->get());
    if ((*r)->reply->code == PW_AUTHENTICATION_ACK) return "accepted";
    return std::string((*r)->cause_code) + " " + (*r)->errorstr;
  }
  std::string guesses(Instance &server) {
    std::string report;
    for (int i = 0; i < kGuessesEach; ++i) report += guess(server) + "\n";
    return report;
  }
  // Every guess of the reports: exactly the first two counted ones say how
  // many are left, every other one is refused as locked, and the member
  // ends locked at the limit.
  void expect_three_counted(const std::string &reports) {
    std::istringstream in(reports);
    int fail_1 = 0, fail_2 = 0, locked = 0, lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
      if (line == "err_auth_018_2 fail 1 of 3") ++fail_1;
      else if (line == "err_auth_018_2 fail 2 of 3") ++fail_2;
      else if (line == "err_auth_018_3 locked 3 of 3" || line.rfind("err_auth_017_6", 0) == 0) ++locked;
    }
    EXPECT_EQ(lines, 2 * kGuessesEach) << reports;
    EXPECT_EQ(fail_1, 1) << reports;
    EXPECT_EQ(fail_2, 1) << reports;
    EXPECT_EQ(locked, 2 * kGuessesEach - 2) << reports;
    EXPECT_EQ(column(kUser, "OTP_fail_count"), "3");
    EXPECT_EQ(column(kUser, "OTP_status"), "0");
    EXPECT_EQ(guess(*instance, "424242").rfind("err_auth_017_6", 0), 0u) << "the right OTP, once locked";
  }
  Section racing;
  ReadBarrier barrier{"kvt-guess-race"};
};

TEST_F(DoubleGuesses, TwoServersTogetherGetMaxFailCountGuesses) {
  auto reports = race_reports(
      "Kvtdouble", racing, [&](Instance &server) { return guesses(server); }, &barrier);
  expect_three_counted(reports[0] + reports[1]);
}

TEST_F(DoubleGuesses, TwoInstancesOfOneServerTogetherGetMaxFailCountGuesses) {
  Instance a("Kvtdouble", racing), b("Kvtdouble", racing);
  ASSERT_EQ(a.result(), 2);
  ASSERT_EQ(b.result(), 2);
  std::latch start(2);
  std::string reports[2];
  auto run = [&](Instance &server, std::string &report) {
    start.arrive_and_wait();
    report = guesses(server);
  };
  barrier.hold();
  std::thread one(run, std::ref(a), std::ref(reports[0])), two(run, std::ref(b), std::ref(reports[1]));
  EXPECT_TRUE(barrier.open_when_waiting(2)) << "the instances never both read the member";
  one.join();
  two.join();
  expect_three_counted(reports[0] + reports[1]);
}

// The right OTP read before wrong guesses locked the member is not accepted
// after the lock.
TEST_F(DoubleGuesses, TheRightOtpIsRefusedOnceTheMemberIsLockedMeanwhile) {
  // The login reads the member, then waits for a lock the test holds until
  // it has locked the member.
  Instance slow("Kvtdouble", racing);
  ASSERT_EQ(slow.result(), 2);
  barrier.hold();
  std::string outcome;
  std::thread login([&] { outcome = guess(slow, "424242"); });
  bool waiting = barrier.open_when_waiting(1, [&] { set_column(kUser, "OTP_status", "'0'"); });
  login.join();
  ASSERT_TRUE(waiting) << "the login never read the member";
  EXPECT_EQ(outcome.rfind("err_auth_017_6", 0), 0u) << outcome << "\n" << log->all();
  EXPECT_EQ(column(kUser, "OTP_number_prev"), std::nullopt);
}

// A wrong OTP counts even when no handle but the call's own is free.
TEST_F(DoubleGuesses, AWrongOtpIsCountedWhenThePoolIsBusy) {
  settings.set("num_sql_socks", "3");
  start();
  using GetSocket = SQLSOCK *(*)(OTPSQL_INST *);
  using ReleaseSocket = int (*)(OTPSQL_INST *, SQLSOCK *);
  SQLSOCK *held = kvt::test::symbol<GetSocket>("Kvtdouble", "double_get_socket")(instance->inst());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(guess(*instance), "err_auth_018_2 fail 1 of 3") << log->all();
  EXPECT_EQ(column(kUser, "OTP_fail_count"), "1");
  kvt::test::symbol<ReleaseSocket>("Kvtdouble", "double_release_socket")(instance->inst(), held);
}

}  // namespace
