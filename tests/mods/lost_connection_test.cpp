// A database connection lost in the middle of a login, as a restart, a
// failover, a network cut or a KILL loses it: a wrong OTP is counted once
// (again for each attempt whose commit's answer was lost), its reply names the
// count the database holds, the lock follows that count, and no row is read
// after the connection it came from is gone. The modules reach the test
// MariaDB through a proxy that cuts their connections at chosen statements.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "support/db_proxy.h"
#include "support/double_login.h"
#include "support/named_lock.h"
#include "support/otp_login.h"

namespace {

using kvt::test::DbProxy;
using kvt::test::NamedLock;
using Cut = DbProxy::Cut;

constexpr int kMax = 5;  // the server's max_fail_count in these logins

// A fixture whose module instance reaches the database through the proxy.
template <typename Login>
class ThroughProxy : public Login {
 protected:
  void SetUp() override {
    Login::SetUp();
    this->settings.set("port", std::to_string(proxy.port()));
    this->start();
  }

  DbProxy proxy;
};

// How one lost connection is brought about while a wrong OTP is counted.
struct CountFault {
  const char *what;
  bool kill_waiting_read_back;  // the read-back waits on a lock and is killed there
  Cut cut;
  bool at_commit;  // the cut is at the commit, else at the count statement
  int before;      // the count stored before the wrong OTP
  int stored;      // the count stored after it
};

const CountFault kCountFaults[] = {
    {"the read-back is killed while it waits", true, Cut::kBeforeStatement, false, 4, 5},
    {"the connection ends right after the count statement", false, Cut::kAfterAnswer, false, 4, 5},
    {"the count statement never reaches the database", false, Cut::kBeforeStatement, false, 4, 5},
    {"the count statement's answer is lost", false, Cut::kAnswerLost, false, 4, 5},
    {"the commit never reaches the database", false, Cut::kBeforeStatement, true, 4, 5},
    {"the commit is applied and its answer lost: run again, counted twice", false, Cut::kAnswerLost, true, 2, 4},
};

// Runs login while the fault of f happens to it: the proxy's cut, or the
// read-back caught waiting on lock (inside the transaction) and its
// connection killed.
template <typename Login>
void with_fault(const CountFault &f, DbProxy &proxy, NamedLock &lock, const std::string &count_marker,
                const Login &login) {
  if (!f.kill_waiting_read_back) {
    proxy.cut_at(f.at_commit ? "commit" : count_marker, f.cut);
    login();
    return;
  }
  lock.hold();
  std::thread running(login);
  auto waiting = lock.waiting(1);
  if (waiting.size() == 1) lock.kill(waiting[0]);
  lock.release();
  running.join();
  EXPECT_EQ(waiting.size(), 1u) << "the read-back never waited";
}

class DoubleLost : public ThroughProxy<kvt::test::DoubleLogin> {
 protected:
  static constexpr const char *kUser = "d-lost";
  static constexpr const char *kRight = "424242";

  void SetUp() override {
    ThroughProxy::SetUp();
    add_member(kUser, kvt::test::DoubleMember{1});
    set_column(kUser, "OTP_number", std::string("aes_encrypt('") + kRight + "', '" + kvt::test::kSeed + "')");
  }
  struct Outcome {
    int result = -1;
    unsigned code = 0;
    std::string cause;    // "<cause_code> <errorstr>"
    std::string address;  // the reply's Framed-IP-Address
  };
  // A one-pass login with the right password and the OTP as Realm, a kind
  // whose wrong OTPs count.
  Outcome login_with(const char *otp) {
    auto r = request(kUser, "secret", kvt::test::Via{USER_TYPE_NONE, "x", nullptr}, nullptr, otp);
    Outcome o;
    o.result = process(*r);
    o.code = (*r)->reply->code;
    o.cause = std::string((*r)->cause_code) + " " + (*r)->errorstr;
    const char *address = aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_FRAMED_IP_ADDRESS);
    o.address = address ? address : "";
    return o;
  }
  std::string stored_count() { return column(kUser, "OTP_fail_count").value_or("NULL"); }
};

TEST_F(DoubleLost, AWrongOtpWhoseConnectionIsLostIsCountedAndLocksOnTheStoredCount) {
  NamedLock lock("kvt-double-lost-count");
  settings.set("member_select1_query", kvt::test::double_member_select_and(lock.condition_in_transaction()));
  start();
  for (const CountFault &f : kCountFaults) {
    SCOPED_TRACE(f.what);
    set_column(kUser, "OTP_fail_count", std::to_string(f.before));
    set_column(kUser, "OTP_status", "'1'");
    log->clear();
    Outcome wrong;
    with_fault(f, proxy, lock, "case when " + std::to_string(f.before + 1) + " = 0",
               [&] { wrong = login_with("000000"); });
    EXPECT_EQ(wrong.result, RLM_MODULE_OK) << log->all();
    EXPECT_EQ(wrong.code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT));
    EXPECT_EQ(stored_count(), std::to_string(f.stored));
    if (f.stored < kMax) {
      EXPECT_EQ(wrong.cause, "err_auth_018_2 fail " + std::to_string(f.stored) + " of 5") << log->all();
      continue;
    }
    EXPECT_EQ(wrong.cause, "err_auth_018_3 locked 5 of 5") << log->all();
    EXPECT_EQ(column(kUser, "OTP_status"), "0");
    Outcome right = login_with(kRight);
    EXPECT_EQ(right.code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT));
    EXPECT_EQ(right.cause.rfind("err_auth_017_6", 0), 0u) << right.cause;
  }
}

// No connection can be had for the whole request: nothing is accepted.
TEST_F(DoubleLost, TheDatabaseGoneForTheWholeRequestRejects) {
  proxy.set_down(true);
  for (const char *otp : {"000000", kRight}) {
    SCOPED_TRACE(otp);
    log->clear();
    Outcome o = login_with(otp);
    EXPECT_EQ(o.result, RLM_MODULE_FAIL);
    EXPECT_EQ(o.code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT));
    EXPECT_TRUE(log->contains("[double] (double_select_query): reconnect failed, database down?")) << log->all();
  }
  EXPECT_EQ(stored_count(), "0");
  EXPECT_EQ(column(kUser, "OTP_number_prev"), std::nullopt);
}

// The database goes once the member was read: the failure cannot be
// counted, and the request says so and is rejected.
TEST_F(DoubleLost, AFailureThatCannotBeCountedRejectsSayingSo) {
  proxy.cut_at("case when 1 = 0", Cut::kDatabaseGone);
  Outcome o = login_with("000000");
  EXPECT_EQ(o.result, RLM_MODULE_FAIL);
  EXPECT_EQ(o.code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT));
  EXPECT_TRUE(log->contains("[double] (double_fail_count_update): the failure of user[d-lost] could not be counted"))
      << log->all();
  EXPECT_EQ(stored_count(), "0");
}

// The accepting update runs again on a new connection when its own never
// reached the database; the reply's address was copied out of the member
// row before, which went with the old connection.
TEST_F(DoubleLost, AnAcceptRunAgainOnANewConnectionRepliesTheMembersAddress) {
  settings.set("enable_reply_user_ip_address", "yes");
  start();
  set_column(kUser, "user_ip_address", "'10.9.8.7'");
  proxy.cut_at("set OTP_number_prev", Cut::kBeforeStatement);
  Outcome o = login_with(kRight);
  EXPECT_EQ(o.code, static_cast<unsigned>(PW_AUTHENTICATION_ACK)) << log->all();
  EXPECT_EQ(o.address, "10.9.8.7");
  EXPECT_EQ(proxy.statement_cuts(), 1);
}

class OtpLost : public ThroughProxy<kvt::test::OtpLogin> {
 protected:
  static constexpr const char *kUser = "t-lost";

  void SetUp() override {
    ThroughProxy::SetUp();
    // The site whose status pair follows the member's failure count.
    server({{"site", "quorv"}, {"max_fail_count", std::to_string(kMax)}, {"messages.err_auth_018_2", "fail %d of %d (%d)"}});
    settings.set("reply_attr_for_user_status_ok", "Class");
    start();
    add_member(kUser, kvt::test::Member{1});
  }
  // The answer to a fresh challenge with a wrong OTP: "<status> <errorstr>".
  std::string wrong_answer(int *result) {
    auto c = challenge(kUser);
    auto r = answer(kUser, c.otp == "123456" ? "654321" : "123456", c.state, result);
    const char *status = aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_CLASS);
    return std::string(status ? status : "none") + " " + (*r)->errorstr;
  }
  std::string stored_count() {
    return db->one("select OTP_fail_count from OTP_member where user_name = 't-lost'").value_or("NULL");
  }
};

TEST_F(OtpLost, AWrongOtpWhoseConnectionIsLostIsCountedAndRepliedWithTheStoredCount) {
  NamedLock lock("kvt-otp-lost-count");
  std::string select2;
  for (const auto &[key, value] : settings.pairs)
    if (key == "member_select2_query") select2 = value;
  settings.set("member_select2_query", select2 + " and " + lock.condition_in_transaction());
  start();
  for (const CountFault &f : kCountFaults) {
    SCOPED_TRACE(f.what);
    db->exec("update OTP_member set OTP_fail_count = " + std::to_string(f.before) + " where user_name = 't-lost'");
    log->clear();
    std::string reply;
    int result = -1;
    with_fault(f, proxy, lock, "OTP_fail_count = OTP_fail_count + 1", [&] { reply = wrong_answer(&result); });
    EXPECT_EQ(result, RLM_MODULE_REJECT) << log->all();
    EXPECT_EQ(stored_count(), std::to_string(f.stored));
    std::string n = std::to_string(f.stored);
    // At every multiple of the maximum the status turns to error.
    EXPECT_EQ(reply, f.stored % kMax ? "status-ok fail " + n + " of " + n + " (" + n + ")" : "status-error ")
        << log->all();
  }
}

TEST_F(OtpLost, TheDatabaseGoneForTheWholeRequestRejects) {
  auto c = challenge(kUser);
  proxy.set_down(true);
  for (const std::string &otp : {std::string("000000"), c.otp}) {
    SCOPED_TRACE(otp);
    log->clear();
    int rc;
    auto r = answer(kUser, otp, c.state, &rc);
    EXPECT_NE(rc, RLM_MODULE_OK);
    EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT));
    EXPECT_TRUE(log->contains("[otp] (otp_select_query): reconnect failed, database down?")) << log->all();
  }
  EXPECT_EQ(stored_count(), "0");
}

TEST_F(OtpLost, AFailureThatCannotBeCountedRejectsSayingSo) {
  auto c = challenge(kUser);
  proxy.cut_at("OTP_fail_count = OTP_fail_count + 1", Cut::kDatabaseGone);
  int rc;
  auto r = answer(kUser, c.otp == "123456" ? "654321" : "123456", c.state, &rc);
  EXPECT_EQ(rc, RLM_MODULE_FAIL);
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_AUTHENTICATION_REJECT));
  EXPECT_TRUE(log->contains("[otp] (otp_authenticate): the failure of user[t-lost] could not be counted"))
      << log->all();
  EXPECT_EQ(stored_count(), "0");
}

TEST_F(OtpLost, AnAcceptRunAgainOnANewConnectionRepliesTheMembersAttributes) {
  settings.set("enable_reply_user_ip_address", "yes");
  start();
  db->exec("update OTP_member set user_ip_address = '10.1.2.3' where user_name = 't-lost'");
  auto c = challenge(kUser);
  proxy.cut_at("set OTP_number_prev", Cut::kBeforeStatement);
  int rc;
  auto r = answer(kUser, c.otp, c.state, &rc);
  EXPECT_EQ(rc, RLM_MODULE_OK) << log->all();
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_FRAMED_IP_ADDRESS), "10.1.2.3");
  EXPECT_STREQ(aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_CONNECT_INFO), "alice");
  EXPECT_EQ(proxy.statement_cuts(), 1);
}

// The OTP update of the password step loses its connection (killed while
// it waits, or cut): the challenge goes out to the addresses read before,
// or the step fails; the server never ends.
TEST_F(OtpLost, ThePasswordStepsUpdateLosingItsConnectionSendsToTheAddressesReadBefore) {
  NamedLock lock("kvt-otp-lost-issue");
  std::string update1;
  for (const auto &[key, value] : settings.pairs)
    if (key == "member_update1_query") update1 = value;
  const struct {
    const char *what;
    bool kill_waiting;
    Cut cut;
  } faults[] = {
      {"killed while it waits", true, Cut::kBeforeStatement},
      {"never reaches the database", false, Cut::kBeforeStatement},
      {"its answer is lost", false, Cut::kAnswerLost},
      {"the connection ends after its answer", false, Cut::kAfterAnswer},
      {"the database is gone", false, Cut::kDatabaseGone},
  };
  for (const auto &f : faults) {
    SCOPED_TRACE(f.what);
    proxy.set_down(false);
    settings.set("member_update1_query", f.kill_waiting ? update1 + " and " + lock.condition() : update1);
    start();
    log->clear();
    size_t sent_before = capture->calls().size();
    auto r = login(kUser, "secret");
    int result = -1;
    if (f.kill_waiting) {
      lock.hold();
      std::thread running([&] { result = pre_auth(*r); });
      auto waiting = lock.waiting(1);
      if (waiting.size() == 1) lock.kill(waiting[0]);
      lock.release();
      running.join();
      EXPECT_EQ(waiting.size(), 1u) << "the update never waited";
    } else {
      proxy.cut_at("set OTP_number = aes_encrypt(", f.cut);
      result = pre_auth(*r);
    }
    auto calls = capture->calls();
    if (result == RLM_MODULE_FAIL) {
      EXPECT_EQ(calls.size(), sent_before) << "nothing goes out when the step fails";
      EXPECT_TRUE(log->contains("database query error")) << log->all();
      continue;
    }
    EXPECT_EQ(result, RLM_MODULE_OK) << log->all();
    EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE)) << log->all();
    ASSERT_EQ(calls.size(), sent_before + 1);
    const auto &sms = calls.back();
    ASSERT_EQ(sms.size(), 4u);
    EXPECT_EQ(sms[0], "sms");
    EXPECT_EQ(sms[3], "010-1234-5678");
    EXPECT_EQ("OTP " + stored_otp(kUser).value_or(""), sms[1]) << "the OTP sent is the one stored";
  }
}

}  // namespace
