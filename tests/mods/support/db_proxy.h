// A loopback TCP proxy in front of the test MariaDB. The modules connect
// through it, and the test cuts their connections as a network cut, a
// failover or a dying proxy would: at a chosen statement, at random
// statements, or all at once. The database is the real one; it sees a
// connection end, and rolls back what that connection had open.
#ifndef KVT_TEST_DB_PROXY_H
#define KVT_TEST_DB_PROXY_H

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kvt::test {

class DbProxy {
 public:
  // Where a statement's connection is cut.
  enum class Cut {
    kBeforeStatement,  // the statement never reaches the database
    kAfterAnswer,      // it runs and its answer arrives; then the connection ends
    kAnswerLost,       // it runs; its answer never arrives
    kDatabaseGone,     // every connection ends and none is taken any more (set_down)
  };

  // Listens on 127.0.0.1 (a free port) and forwards to the test MariaDB.
  DbProxy();
  ~DbProxy();
  DbProxy(const DbProxy &) = delete;
  DbProxy &operator=(const DbProxy &) = delete;

  int port() const { return port_; }
  // The next `times` statements whose text holds marker are cut so.
  void cut_at(const std::string &marker, Cut how, int times = 1);
  // From now on each statement is cut, in one of the first three ways, with
  // a chance of per_mille in a thousand.
  void cut_at_random(unsigned seed, int per_mille);
  // Down: every connection ends at once and new ones are closed as soon as
  // they are taken, as a database that is gone; up: they are served again.
  void set_down(bool down);
  // The database's ids of the connections open through the proxy (for a
  // KILL): an id is never given again, so one that closed meanwhile names
  // no connection at all, never another client's.
  std::vector<unsigned long> connection_ids();
  // How many connections were cut at statements (by rule or at random).
  int statement_cuts() const { return statement_cuts_; }

 private:
  struct Link;
  struct Rule {
    std::string marker;
    Cut how;
    int times;
  };
  void serve();
  void accept_one();
  // Handles bytes from the client: false when the link was cut.
  bool from_client(Link &link);
  bool from_database(Link &link);
  bool decide(const std::string &statement, Cut &how);
  void cut(Link &link);

  int listener_ = -1;
  int port_ = 0;
  int database_port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<int> statement_cuts_{0};
  std::mutex mutex_;  // guards what follows
  std::vector<Link *> links_;
  std::vector<Rule> rules_;
  bool down_ = false;
  int random_per_mille_ = 0;
  std::mt19937 random_;
  std::thread thread_;
};

}  // namespace kvt::test

#endif
