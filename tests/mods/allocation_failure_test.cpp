// No allocation failure inside a module ends the server: every stage call
// answers, the handles it held are given back, and the next login works.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "support/allocation_fault.h"
#include "support/double_login.h"
#include "support/otp_login.h"

namespace {

using kvt::test::Request;

// Every handle of the pool but theirs, which another request holds, can be
// reserved after failing allocation n: the call left none held, nor gave
// back that one.
void expect_handles_free(OTPSQL_INST *inst, long n, const SQLSOCK *theirs = nullptr) {
  for (SQLSOCK *s = inst->sqlpool; s; s = s->next) {
    int locked = pthread_mutex_trylock(&s->mutex);
    if (locked == 0) pthread_mutex_unlock(&s->mutex);
    if (s == theirs)
      EXPECT_EQ(locked, EBUSY) << "allocation " << n << " gave back the handle of another request";
    else
      EXPECT_EQ(locked, 0) << "handle #" << s->id << " still held after failing allocation " << n;
  }
}

// Runs one stage call with each of its allocations failing in turn: make
// builds a fresh request (allocation working), call runs the stage on it,
// check(n) looks at what the call left.
template <typename Make, typename Call, typename Check>
void sweep_stage(OTPSQL_INST *inst, Make &&make, Call &&call, Check &&check) {
  long calls = kvt::test::sweep_allocation_failures([&](long n) {
    std::unique_ptr<Request> r = make();
    int rc = -1;
    bool reached = kvt::test::with_failing_allocation(n, [&] { rc = call(*r); });
    EXPECT_TRUE(rc == RLM_MODULE_OK || rc == RLM_MODULE_FAIL || rc == RLM_MODULE_REJECT)
        << "allocation " << n << ": " << rc;
    expect_handles_free(inst, n);
    // The server expands later statements with this request: the name one
    // call set for its own statements must not outlive it.
    EXPECT_EQ(aaad_request_value(r->get(), AAAD_LIST_REQUEST, PW_SQL_USER_NAME), nullptr) << "allocation " << n;
    check(n);
    return reached;
  });
  EXPECT_GT(calls, 1) << "the call allocates";
}

template <typename Make, typename Call>
void sweep_stage(OTPSQL_INST *inst, Make &&make, Call &&call) {
  sweep_stage(inst, make, call, [](long) {});
}

// A counted wrong OTP whose call is cut short at each allocation in turn:
// the count is stored whole or not at all, and no transaction is left open
// on the member's row for the next login to wait on.
template <typename Make, typename Call>
void sweep_counted_guess(kvt::test::TestDb &db, OTPSQL_INST *inst, const std::string &user, Make &&make,
                         Call &&call) {
  auto fresh_member = [&] {
    db.exec("update OTP_member set OTP_fail_count = 0, OTP_status = '1' where user_name = " + db.quote(user));
    return make();
  };
  sweep_stage(inst, fresh_member, call, [&](long n) {
    EXPECT_FALSE(db.member_row_locked(user)) << "allocation " << n << " left the member's row locked";
    auto count = db.one("select OTP_fail_count from OTP_member where user_name = " + db.quote(user));
    EXPECT_TRUE(count == "0" || count == "1") << "allocation " << n << ": count " << count.value_or("NULL");
  });
}

class OtpAllocation : public kvt::test::OtpLogin {};

TEST_F(OtpAllocation, EveryFailingAllocationOfALoginIsAnswered) {
  // A login whose statements are all made on the stack allocates only for
  // values too long to be held in place: a user name that long gives the
  // sweep of the accepting step allocations to fail.
  constexpr const char *kUser = "t-alloc-with-a-long-name";
  add_member(kUser, kvt::test::Member{1});
  sweep_stage(
      instance->inst(), [&] { return login(kUser, "secret"); }, [&](Request &r) { return pre_auth(r); });
  sweep_stage(
      instance->inst(),
      [&] {
        auto c = challenge(kUser);
        auto r = login(kUser, c.otp.c_str());
        r->add("State", c.state.c_str());
        return r;
      },
      [&](Request &r) { return auth(r); });

  auto c = challenge(kUser);
  int rc;
  answer(kUser, c.otp, c.state, &rc);
  EXPECT_EQ(rc, RLM_MODULE_OK) << "a login after the failures works:\n" << log->all();
}

TEST_F(OtpAllocation, AWrongOtpCutShortIsCountedWholeOrNotAtAll) {
  server({{"site", "quorv"}});
  add_member("t-alloc", kvt::test::Member{1});
  auto c = challenge("t-alloc");
  std::string wrong = c.otp == "123456" ? "654321" : "123456";
  sweep_counted_guess(
      *db, instance->inst(), "t-alloc",
      [&] {
        auto r = login("t-alloc", wrong.c_str());
        r->add("State", c.state.c_str());
        return r;
      },
      [&](Request &r) { return auth(r); });
}

// A call cut short gives back its own handles only: one that another
// request holds on another thread stays held, whatever allocation fails.
TEST_F(OtpAllocation, HandlesOfOtherRequestsStayTheirs) {
  add_member("t-alloc", kvt::test::Member{1});
  OTPSQL_INST *inst = instance->inst();
  auto get = kvt::test::symbol<SQLSOCK *(*)(OTPSQL_INST *)>("Kvtotp", "otp_get_socket");
  auto release = kvt::test::symbol<int (*)(OTPSQL_INST *, SQLSOCK *)>("Kvtotp", "otp_release_socket");
  std::promise<SQLSOCK *> taken;
  std::promise<void> done;
  std::thread other([&, finished = done.get_future()] {
    SQLSOCK *s = get(inst);
    taken.set_value(s);
    finished.wait();
    if (s) release(inst, s);
  });
  SQLSOCK *theirs = taken.get_future().get();
  ASSERT_NE(theirs, nullptr);

  long failed = 0;
  kvt::test::sweep_allocation_failures([&](long n) {
    auto r = login("t-alloc", "secret");
    int rc = -1;
    bool reached = kvt::test::with_failing_allocation(n, [&] { rc = pre_auth(*r); });
    failed += rc == RLM_MODULE_FAIL;
    expect_handles_free(inst, n, theirs);
    return reached;
  });
  EXPECT_GT(failed, 0) << "some allocation cut the call short";
  done.set_value();
  other.join();
}

// The same when the other request takes its handle while the call is in
// flight: the call waits in the database on a lock the test holds, the
// handle is taken meanwhile, and the call's first allocation after the wait
// fails.
TEST_F(OtpAllocation, AHandleTakenWhileAnotherCallIsInFlightStaysTaken) {
  OTPSQL_INST *inst = instance->inst();
  auto get = kvt::test::symbol<SQLSOCK *(*)(OTPSQL_INST *)>("Kvtotp", "otp_get_socket");
  auto release = kvt::test::symbol<int (*)(OTPSQL_INST *, SQLSOCK *)>("Kvtotp", "otp_release_socket");
  auto xlat = kvt::test::symbol<size_t (*)(void *, REQUEST *, char *, char *, size_t, RADIUS_ESCAPE_STRING)>(
      "Kvtotp", "otp_xlat");
  const std::string lock = "kvt-in-flight-" + std::to_string(getpid());
  const std::string unlock = "do release_lock('" + lock + "')";
  ASSERT_EQ(db->one("select get_lock('" + lock + "', 0)"), "1");
  // Fails once the lock is granted: the value is out of range.
  std::string statement = "select get_lock('" + lock + "', 600) + 18446744073709551615";
  Request r("t-flight");
  char out[64];
  size_t answered = 1;
  std::thread call([&] { answered = xlat(instance->raw(), r.get(), statement.data(), out, sizeof out, nullptr); });
  while (db->one("select count(*) from information_schema.processlist where state = 'User lock'") == "0")
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  SQLSOCK *theirs = get(inst);
  EXPECT_NE(theirs, nullptr);
  long refused;
  {
    kvt::test::RefusedAllocation refusal(1);
    db->exec_unallocated(unlock.c_str());
    call.join();
    refused = refusal.Refused();
  }
  EXPECT_EQ(refused, 1) << "the call was cut short";
  EXPECT_EQ(answered, 0u);
  expect_handles_free(inst, 1, theirs);
  if (theirs) release(inst, theirs);
}

class DoubleAllocation : public kvt::test::DoubleLogin {
 protected:
  // The second request of a digest login, answering a fresh challenge.
  std::unique_ptr<Request> answer() {
    std::string state = digest_state("d-alloc");
    return request("d-alloc", last_sms_otp().c_str(), kDigest, state.c_str());
  }
};

TEST_F(DoubleAllocation, EveryFailingAllocationOfALoginIsAnswered) {
  add_member("d-alloc", kvt::test::DoubleMember{1});
  // POST_AUTH after the server's verdict: the challenge, then the check.
  auto post_auth = [&](unsigned verdict) {
    return [&, verdict](Request &r) {
      r->reply->code = verdict;
      return aaad_module_call(kvt::test::module("Kvtdouble"), instance->raw(), RLM_COMPONENT_POST_AUTH, r.get());
    };
  };
  sweep_stage(
      instance->inst(), [&] { return request("d-alloc", "secret", kDigest); }, post_auth(PW_AUTHENTICATION_ACK));
  sweep_stage(
      instance->inst(), [&] { return answer(); }, post_auth(PW_AUTHENTICATION_REJECT));

  auto r = answer();
  process(*r);
  EXPECT_EQ((*r)->reply->code, 2u) << "a login after the failures works:\n" << log->all();
}

TEST_F(DoubleAllocation, AWrongOtpCutShortIsCountedWholeOrNotAtAll) {
  add_member("d-alloc", kvt::test::DoubleMember{1});
  std::string state = digest_state("d-alloc");
  std::string wrong = last_sms_otp() == "111111" ? "222222" : "111111";
  sweep_counted_guess(
      *db, instance->inst(), "d-alloc", [&] { return request("d-alloc", wrong.c_str(), kDigest, state.c_str()); },
      [&](Request &r) {
        r->reply->code = PW_AUTHENTICATION_REJECT;
        return aaad_module_call(kvt::test::module("Kvtdouble"), instance->raw(), RLM_COMPONENT_POST_AUTH, r.get());
      });
}

// PRE_AUTH keeps an OTP typed as Realm; only the debug line that shows a
// Realm too long to be kept inside a short string takes memory.
TEST_F(DoubleAllocation, PreAuthWithALongRealmAnswersEveryFailingAllocation) {
  add_member("d-alloc", kvt::test::DoubleMember{1});
  kvt::test::DebugOn debugging;
  sweep_stage(
      instance->inst(),
      [&] { return request("d-alloc", "secret", kDigest, nullptr, "0123456789abcdef0123"); },
      [&](Request &r) {
        return aaad_module_call(kvt::test::module("Kvtdouble"), instance->raw(), RLM_COMPONENT_PRE_AUTH, r.get());
      });
}

}  // namespace
