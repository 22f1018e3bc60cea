// Shared pieces of the database layer's tests: the process log captured in a
// file, the test servers' settings, and a direct client connection for set-up
// and for killing a layer connection from outside.
#ifndef KVT_TESTS_SQL_SUPPORT_H
#define KVT_TESTS_SQL_SUPPORT_H

#include "KVTSql.h"

#include <mysql.h>

#include <string>
#include <vector>

namespace sqltest {

// An environment variable the services script exports; records a test
// failure (the server is missing) and answers "" when it is not set.
std::string RequiredEnv(const char *name);

// Routes the process log at debug level into a private file.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Lines written since the last call of Take (or since construction).
  std::vector<std::string> Take();
  // Number of the lines since the last Take that contain text (the lines are consumed).
  static int Count(const std::vector<std::string> &lines, const std::string &text);
  static bool Has(const std::vector<std::string> &lines, const std::string &text) { return Count(lines, text) > 0; }

 private:
  std::string path_;
  size_t offset_ = 0;
};

// The test MariaDB's settings.
struct MariaDb {
  std::string host = "127.0.0.1", port, socket, user, password, database, cnf_dir;
  static MariaDb FromEnv();
};

// A direct client connection to the test MariaDB over TCP.
class DirectClient {
 public:
  explicit DirectClient(const MariaDb &db);
  ~DirectClient();
  bool ok() const { return handle_ != nullptr; }
  MYSQL *handle() { return handle_; }
  // Runs a statement and drops any result; answers the client's error number.
  unsigned Run(const std::string &statement);
  // The first column of the first row of a select, or "<null>" / "<none>".
  std::string Value(const std::string &statement);

 private:
  MYSQL client_;
  MYSQL *handle_ = nullptr;
};

// Tracked blocks held by the process (the base library's plain list).
int TrackedBlocks();

// Runs a statement that must succeed (else a test failure names it with the
// database's answer) and finishes it.
void Run(KVTSqlInstance *inst, KVTSqlSocket *sock, const std::string &statement);

// The SQLite ODBC driver loads the ODBC installer library for its settings
// and unloads it with itself, which orphans that library's settings cache
// and shows as a leak that is not ours. Kept loaded, the cache stays
// reachable. For the SetUpTestSuite of every ODBC test.
void KeepOdbcInstallerLoaded();

// Runs a select on the socket and answers its first column of the first row.
std::string SelectValue(KVTSqlInstance *inst, KVTSqlSocket *sock, const std::string &statement);

// All rows of a select as texts ("<null>" for an absent column).
std::vector<std::vector<std::string>> SelectRows(KVTSqlInstance *inst, KVTSqlSocket *sock,
                                                 const std::string &statement, int *fetch_result = nullptr);

}  // namespace sqltest

#endif
