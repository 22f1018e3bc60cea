/*
 * Uses a MariaDB named lock as a gate inside the statements under test. While the test holds the
 * lock, a condition that calls get_lock makes the module's statement wait. waiting finds those
 * waiters in the process list, and open_when_waiting releases the lock once enough of them have
 * queued.
 */
#include "named_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kvt::test {

std::string NamedLock::condition() const {
  // Waits up to 600 seconds for the lock and releases it at once, so after the holder lets go each
  // waiter passes in turn.
  return "get_lock('" + name_ + "', 600) = 1 and release_lock('" + name_ + "') = 1";
}

// Outside a transaction the condition is true at once, so it blocks only statements that run
// inside one.
std::string NamedLock::condition_in_transaction() const { return "(@@in_transaction = 0 or " + condition() + ")"; }

// Timeout 0 means the test fails if another connection already holds the lock.
void NamedLock::hold() { EXPECT_EQ(db_.one("select get_lock('" + name_ + "', 0)"), "1"); }

void NamedLock::release() { db_.one("select release_lock('" + name_ + "')"); }

std::vector<std::string> NamedLock::waiting(int count) {
  const std::string waiters = "select group_concat(id) from information_schema.processlist where state = 'User lock' "
                              "and info like '%" + name_ + "%'";
  std::vector<std::string> ids;
  // Polls up to 12000 times with a 5 ms pause, about a minute plus query time. It returns the last
  // list it saw, which may hold fewer than count ids.
  for (int i = 0; i < 12000; ++i) {
    ids.clear();
    std::string list = db_.one(waiters).value_or("");
    // Splits the comma list into ids. A NULL result becomes empty and gives no ids.
    for (size_t at = 0; at < list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      ids.push_back(list.substr(at, comma - at));
      at = comma + 1;
    }
    if (static_cast<int>(ids.size()) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ids;
}

bool NamedLock::open_when_waiting(int count, const std::function<void()> &meanwhile) {
  // meanwhile runs while the waiters are still blocked, before the release. The result is true
  // only when exactly count waiters were seen, so more than count also gives false.
  bool all = static_cast<int>(waiting(count).size()) == count;
  if (meanwhile) meanwhile();
  release();
  return all;
}

void NamedLock::kill(const std::string &id) { db_.exec("kill connection " + id); }

}  // namespace kvt::test
