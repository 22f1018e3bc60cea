// Many members log in at once through both modules while their database
// connections are cut at random statements and killed at random moments,
// as a failing-over database would do to a busy server: the server never
// ends, no wrong OTP is accepted, every wrong OTP's reply names the count
// the database holds after it (counted once, or again for each attempt
// whose commit's answer was lost), and a locked member's right OTP is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/db_proxy.h"
#include "support/double_login.h"
#include "support/login_settings.h"
#include "statement_run.h"

namespace {

using kvt::test::DbProxy;
using kvt::test::Instance;
using kvt::test::Request;

constexpr int kMembersEach = 8;   // per module, each logging in on a thread and an instance of its own
constexpr int kRoundsEach = 40;   // wrong OTPs per member
constexpr int kMax = 5;           // the server's max_fail_count
constexpr int kCutsPerMille = 25;  // the chance that the proxy cuts a statement

// What the logins saw, for the summary and the checks.
struct Tally {
  std::atomic<int> counted_once{0}, counted_more{0}, not_counted{0}, locked{0}, accepted{0}, refused_right{0};
};

// The first number in text, or -1.
int first_number(const std::string &text) {
  size_t at = text.find_first_of("0123456789");
  int n = -1;
  if (at != std::string::npos) std::from_chars(text.data() + at, text.data() + text.size(), n);
  return n;
}

class ConnectionChaos : public kvt::test::DoubleLogin {
 protected:
  void SetUp() override {
    DoubleLogin::SetUp();
    server({{"site", "quorv"}, {"max_fail_count", std::to_string(kMax)}});
    const char *seed = getenv("KVT_CHAOS_SEED");
    seed_ = 20261217u;
    if (seed && std::from_chars(seed, seed + strlen(seed), seed_).ec != std::errc())
      ADD_FAILURE() << "KVT_CHAOS_SEED is no number: " << seed;
  }

  // A module's section through the proxy, with delivery commands that do
  // nothing.
  kvt::test::Section section(const char *module) {
    auto s = kvt::test::login_section(module, "true");
    if (std::string(module) == "Kvtotp")
      for (const auto &[key, value] : kvt::test::kOtpMemberStatements) s.set(key, value);
    s.set("port", std::to_string(proxy_.port()));
    return s;
  }
  std::string stored_otp(kvt::test::TestDb &db, const std::string &user) {
    return db.one("select cast(aes_decrypt(OTP_number, '" + std::string(kvt::test::kSeed) +
                  "') as char) from OTP_member where user_name = " + db.quote(user))
        .value_or("");
  }
  int stored_count(kvt::test::TestDb &db, const std::string &user) {
    // NULL, or a value that is no count, reads as -1.
    auto count = db.one("select OTP_fail_count from OTP_member where user_name = " + db.quote(user));
    int n = -1;
    if (count && std::from_chars(count->data(), count->data() + count->size(), n).ec != std::errc()) n = -1;
    return n;
  }
  // A member whose OTP goes by SMS.
  static void add_sms_member(kvt::test::TestDb &db, const std::string &user) {
    db.exec("insert into OTP_member (user_name, OTP_flag, OTP_portal_flag, OTP_status, user_phone_number) values (" +
            db.quote(user) + ", 1, 0, '1', '010-1234-5678')");
  }
  // The State of the first challenge that login (a first request, run
  // through the server) brings in 50 tries; empty when none came.
  template <typename Login>
  static std::string challenged(Login &&login) {
    for (int tries = 0; tries < 50; ++tries) {
      auto first = login();
      if (const char *state = aaad_request_value(first->get(), AAAD_LIST_REPLY, PW_STATE)) return state;
    }
    return "";
  }
  static std::string wrong_for(const std::string &right) { return right == "000000" ? "111111" : "000000"; }

  // The count after a wrong OTP: the reply names it when it was counted.
  void check_count(const std::string &who, int before, int after, int result, const std::string &named) {
    int n = first_number(named);
    if (n < 0) {
      // Not counted (a database failure before or during the count): the
      // request failed or was rejected and claims no count.
      EXPECT_TRUE(after == before || result == RLM_MODULE_FAIL) << who << ": " << before << " -> " << after;
      ++tally_.not_counted;
      return;
    }
    EXPECT_EQ(n, after) << who << ": the reply names " << named << ", the database holds " << after;
    // More than once only where a commit's answer was lost and its
    // transaction ran again: once more for each such attempt.
    bool once = after == before + 1, more = after > before + 1 && after <= before + kvt::kTransactionAttempts;
    EXPECT_TRUE(once || more || (before + 1 >= kMax && after == kMax)) << who << ": " << before << " -> " << after;
    ++(once ? tally_.counted_once : tally_.counted_more);
  }

  // One Kvtotp member: a challenge, a wrong OTP, the right one.
  void otp_member(int id) {
    const std::string user = "d-chaos-otp-" + std::to_string(id);
    kvt::test::TestDb db;
    add_sms_member(db, user);
    Instance server("Kvtotp", section("Kvtotp"));
    ASSERT_EQ(server.result(), 2);
    aaad_loaded loaded{kvt::test::module("Kvtotp"), server.raw()};
    auto request = [&](const char *password, const std::string &state) {
      auto r = std::make_unique<Request>(user.c_str());
      r->add("User-Password", password).add("NAS-Identifier", "ras").add("Cleartext-Password", "secret",
                                                                           AAAD_LIST_CONTROL);
      if (!state.empty()) r->add("State", state.c_str());
      (*r)->find_user = 1;
      return r;
    };
    for (int round = 0; round < kRoundsEach; ++round) {
      // Each round starts from no failures: the status pair names the count
      // except at multiples of max_fail_count.
      db.exec("update OTP_member set OTP_fail_count = 0 where user_name = " + db.quote(user));
      std::string state = challenged([&] {
        auto first = request("secret", "");
        aaad_process(&loaded, 1, first->get());
        return first;
      });
      ASSERT_FALSE(state.empty()) << user << ": never challenged";
      std::string right = stored_otp(db, user);
      auto wrong = request(wrong_for(right).c_str(), state);
      int result = aaad_process(&loaded, 1, wrong->get());
      ASSERT_EQ((*wrong)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT)) << user << " wrong OTP";
      check_count(user, 0, stored_count(db, user), result, (*wrong)->errorstr);

      auto answer = request(right.c_str(), state);
      aaad_process(&loaded, 1, answer->get());
      if ((*answer)->reply->code == PW_AUTHENTICATION_ACK) ++tally_.accepted;
    }
  }

  // One Kvtdouble member: digest challenges and wrong OTPs until the lock,
  // then the right OTP, which the lock refuses.
  void double_member(int id) {
    const std::string user = "d-chaos-dbl-" + std::to_string(id);
    kvt::test::TestDb db;
    add_sms_member(db, user);
    Instance server("Kvtdouble", section("Kvtdouble"));
    ASSERT_EQ(server.result(), 2);
    aaad_loaded loaded{kvt::test::module("Kvtdouble"), server.raw()};
    auto login = [&](const char *password, const char *state, int *result = nullptr) {
      auto r = request(user, password, kDigest, state);
      int rc = aaad_process(&loaded, 1, r->get());
      if (result) *result = rc;
      return r;
    };
    for (int round = 0; round < kRoundsEach; ++round) {
      std::string state = challenged([&] { return login("secret", nullptr); });
      ASSERT_FALSE(state.empty()) << user << ": never challenged";
      std::string right = stored_otp(db, user);
      int before = stored_count(db, user), result;
      auto wrong = login(wrong_for(right).c_str(), state.c_str(), &result);
      ASSERT_EQ((*wrong)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT)) << user << " wrong OTP";
      int after = stored_count(db, user);
      check_count(user, before, after, result, (*wrong)->errorstr);
      if (after < kMax) continue;
      // Locked: the right OTP of the same challenge is refused.
      ++tally_.locked;
      EXPECT_EQ(db.one("select OTP_status from OTP_member where user_name = " + db.quote(user)), "0") << user;
      auto answer = login(right.c_str(), state.c_str());
      EXPECT_EQ((*answer)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT)) << user << " locked";
      if ((*answer)->reply->code == PW_AUTHENTICATION_REJECT) ++tally_.refused_right;
      db.exec("update OTP_member set OTP_status = '1', OTP_fail_count = 0 where user_name = " + db.quote(user));
    }
  }

  // Kills connections that go through the proxy at random moments until
  // done; answers how many it killed.
  int kill_until(const std::atomic<bool> &done) {
    kvt::test::TestDb db;
    std::mt19937 random(seed_ + 1);
    int kills = 0;
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 20));
      auto ids = proxy_.connection_ids();
      if (ids.empty()) continue;
      if (db.try_exec("kill connection " + std::to_string(ids[random() % ids.size()])).empty()) ++kills;
    }
    return kills;
  }

  DbProxy proxy_;
  unsigned seed_ = 0;
  Tally tally_;
};

TEST_F(ConnectionChaos, LoginsThroughBothModulesHoldWhileConnectionsAreCutAndKilled) {
  proxy_.cut_at_random(seed_, kCutsPerMille);
  std::atomic<bool> done{false};
  int kills = 0;
  std::thread killer([&] { kills = kill_until(done); });
  std::vector<std::thread> members;
  for (int i = 0; i < kMembersEach; ++i) {
    members.emplace_back([this, i] { otp_member(i); });
    members.emplace_back([this, i] { double_member(i); });
  }
  for (auto &t : members) t.join();
  done = true;
  killer.join();

  int lost_in_transactions = log->count("connection lost inside a transaction");
  std::cout << "seed " << seed_ << ": " << proxy_.statement_cuts() << " statements cut, " << kills
            << " connections killed, " << lost_in_transactions << " transactions lost their connection; wrong OTPs "
            << tally_.counted_once << " counted once, " << tally_.counted_more << " more than once, " << tally_.not_counted
            << " not counted; " << tally_.locked << " locks, " << tally_.refused_right
            << " right OTPs refused while locked, " << tally_.accepted << " right OTPs accepted\n";
  EXPECT_GT(lost_in_transactions, 0) << "no fault reached a transaction: the test proves nothing";
  EXPECT_GT(kills, 0);
  EXPECT_GT(tally_.locked, 0);
  EXPECT_EQ(tally_.refused_right, tally_.locked);
}

}  // namespace
