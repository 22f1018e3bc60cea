// The database file behind the Oracle and CUBRID client stand-ins: a
// throwaway SQLite file, reached directly for set-up and for checking what
// the layer left behind, and the stand-ins' switches disarmed around a test.
#ifndef KVT_TESTS_SQL_STANDIN_DB_H
#define KVT_TESTS_SQL_STANDIN_DB_H

#include "KVTSql.h"
#include "SqlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sqltest {

using Rows = std::vector<std::vector<std::string>>;

class StandinDb {
 public:
  StandinDb();   // a new empty database file in a private directory
  ~StandinDb();  // removes both
  const std::string &path() const { return path_; }
  // Runs statements on a connection of their own that does not wait for
  // locks; answers the SQLite result code (records a failure when it is not 0
  // and expect_ok is set).
  int Run(const std::string &statements, bool expect_ok = true);
  // The first column of the first row: "<null>", "<none>" or "<error>" when there is none.
  std::string Value(const std::string &statement);

 private:
  std::string dir_, path_;
};

// Disarms the switches of both stand-ins when made and when it goes.
class SwitchesOff {
 public:
  SwitchesOff();
  ~SwitchesOff();
};

// One instance of the layer over a stand-in database, with the process log
// captured and the switches disarmed; TearDown gives back the socket held in
// sock_ and frees the instance.
class StandinFixture : public testing::Test {
 protected:
  static constexpr const char *kLogin = "kvt";
  static constexpr const char *kPassword = "Pw-9z!x";
  static constexpr const char *kPort = "33000";

  void TearDown() override;
  // Initialises inst_ over db_ (or the database given) and, when that works,
  // reserves sock_. Returns the initialisation's answer.
  int Open(const char *type, int sockets = 1, int log_queries = 0, const std::string &database = "",
           int reconnect_time = 30);
  // KVTSqlExecuteQuery on sock_ and, when it answers 0, KVTSqlFinishQuery. Returns the first.
  int Exec(const std::string &statement);
  // Every row of a select on sock_ ("<null>" for an absent column).
  Rows Select(const std::string &statement, int *fetch_result = nullptr) {
    return SelectRows(&inst_, sock_, statement, fetch_result);
  }

  SwitchesOff switches_;
  StandinDb db_;
  LogCapture log_;
  KVTSqlInstance inst_{};
  KVTSqlSocket *sock_ = nullptr;
};

}  // namespace sqltest

#endif
