// The ledger of the handles one module call holds: cut short, the call gives
// back exactly the handles it still holds, whatever calls on other threads
// take and give back meanwhile.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "aaasql_script.h"
#include "sql_pool.h"
#include "support/module_fixture.h"

namespace {

using kvt::HeldHandles;
using kvt::test::Instance;

// A thread of its own that runs each step the test hands it, one at a time,
// and returns when the step is done: a call in flight beside the test's.
class OtherThread {
 public:
  OtherThread() : thread_([this] { serve(); }) {}
  ~OtherThread() {
    run(nullptr);
    thread_.join();
  }
  OtherThread(const OtherThread &) = delete;
  OtherThread &operator=(const OtherThread &) = delete;

  // Runs step on the thread (nullptr ends it).
  void run(std::function<void()> step) {
    std::unique_lock<std::mutex> lock(mutex_);
    step_ = std::move(step);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  void serve() {
    for (bool more = true; more;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return pending_; });
      more = static_cast<bool>(step_);
      if (more) step_();
      pending_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> step_;
  bool pending_ = false;
  std::thread thread_;
};

class HandleLedger : public ::testing::Test {
 protected:
  OTPSQL_INST *pool(int handles) {
    aaasql_script_reset();
    instance_ = std::make_unique<Instance>("Kvtotp", kvt::test::script_section("Kvtotp", handles));
    EXPECT_EQ(instance_->result(), 2);
    return instance_->inst();
  }
  // Someone holds the handle.
  static bool held(SQLSOCK *s) {
    int rc = pthread_mutex_trylock(&s->mutex);
    if (rc == 0) pthread_mutex_unlock(&s->mutex);
    return rc == EBUSY;
  }

  std::unique_ptr<Instance> instance_;
};

// Two calls overlap on two threads, each taking a handle while both are in
// flight; the test's call is cut short.
TEST_F(HandleLedger, ACallCutShortGivesBackNoHandleOfACallOnAnotherThread) {
  OTPSQL_INST *inst = pool(2);
  OtherThread other;
  std::unique_ptr<HeldHandles> theirs;
  SQLSOCK *their_handle = nullptr;
  other.run([&] { theirs = std::make_unique<HeldHandles>(); });
  auto ours = std::make_unique<HeldHandles>();
  other.run([&] { their_handle = kvt::pool_get_socket(inst); });
  SQLSOCK *our_handle = kvt::pool_get_socket(inst);
  ASSERT_TRUE(their_handle && our_handle);

  ours->release_all();
  EXPECT_FALSE(held(our_handle));
  EXPECT_TRUE(held(their_handle)) << "the call on the other thread lost its handle";
  other.run([&] { theirs->release_all(); });
  EXPECT_FALSE(held(their_handle));
  ours.reset();
  other.run([&] { theirs.reset(); });
}

// A handle the call gave back is no longer its own: another request may hold
// it by the time the call is cut short.
TEST_F(HandleLedger, AHandleGivenBackLeavesTheLedger) {
  OTPSQL_INST *inst = pool(1);
  OtherThread other;
  HeldHandles call;
  SQLSOCK *handle = kvt::pool_get_socket(inst);
  ASSERT_NE(handle, nullptr);
  kvt::pool_release_socket(inst, handle);
  SQLSOCK *taken = nullptr;
  other.run([&] { taken = kvt::pool_get_socket(inst); });
  ASSERT_EQ(taken, handle) << "a pool of one";

  call.release_all();
  EXPECT_TRUE(held(handle)) << "the call gave back a handle another request holds";
  other.run([&] { kvt::pool_release_socket(inst, taken); });
}

}  // namespace
