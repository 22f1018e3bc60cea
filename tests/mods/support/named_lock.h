// A named database lock that the test holds, for catching a module's
// statement at a chosen point: a statement whose condition takes the lock
// waits there, the test sees it waiting in the processlist and then lets it
// go, or ends its connection as a failover or a KILL would.
#ifndef KVT_TEST_NAMED_LOCK_H
#define KVT_TEST_NAMED_LOCK_H

#include <functional>
#include <string>
#include <vector>

#include "test_db.h"

namespace kvt::test {

class NamedLock {
 public:
  explicit NamedLock(std::string name) : name_(std::move(name)) {}
  // What a statement adds to its where clause to wait for the lock (it is
  // evaluated once the row has been read).
  std::string condition() const;
  // The same, waiting only inside a transaction.
  std::string condition_in_transaction() const;
  // Holds the lock: statements that take it wait.
  void hold();
  // Lets them go.
  void release();
  // Waits until `count` connections wait on the lock (up to a minute): their
  // ids, fewer when they never all waited.
  std::vector<std::string> waiting(int count);
  // Once `count` statements wait on the lock, runs meanwhile and lets them
  // go. False when they never all waited.
  bool open_when_waiting(int count, const std::function<void()> &meanwhile = {});
  // Ends a connection from the database's side.
  void kill(const std::string &id);

 private:
  TestDb db_;
  std::string name_;
};

}  // namespace kvt::test

#endif
