/*
 * Test helpers shared by the SQL tests. They read the test servers' settings from the environment,
 * send the process log to a file and read it back in parts, and connect directly to MariaDB over
 * TCP. They also count the base library's tracked blocks and run selects through the layer,
 * turning the rows into strings.
 */
#include "SqlTestSupport.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace sqltest {

std::string RequiredEnv(const char *name) {
  const char *value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  if (value == nullptr || value[0] == '\0') {
    ADD_FAILURE() << name << " is not set: start the test servers (scripts/services) first";
    return "";
  }
  return value;
}

LogCapture::LogCapture() {
  char dir[] = "/tmp/kvt-sqltest.XXXXXX";
  if (mkdtemp(dir) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = std::string(dir) + "/sql.log";
  KVTBaseErrLogConfInit("sqltest", KVT_BASE_ERR_LOG_DEST_FILES, KVT_BASE_ERR_LOG_LEVEL_DEBUG, path_.c_str(), 0,
                        nullptr, 0, nullptr, 0);
}

LogCapture::~LogCapture() {
  KVTBaseErrLogConfFinal();
  std::remove(path_.c_str());
  // The directory is everything before the last '/', which is the mkdtemp directory made by the
  // constructor.
  rmdir(path_.substr(0, path_.rfind('/')).c_str());
}

std::vector<std::string> LogCapture::Take() {
  std::ifstream in(path_);
  // offset_ is where the previous Take stopped reading.
  in.seekg(static_cast<std::streamoff>(offset_));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // The 1 counts the newline that getline drops, so after "a\nbc\n" offset_ is 5 and the next
    // Take begins after both lines.
    offset_ += line.size() + 1;
    lines.push_back(line);
  }
  return lines;
}

int LogCapture::Count(const std::vector<std::string> &lines, const std::string &text) {
  int n = 0;
  // Each line counts at most once, however often it holds text.
  for (const std::string &line : lines) n += line.find(text) != std::string::npos;
  return n;
}

MariaDb MariaDb::FromEnv() {
  MariaDb db;
  db.port = RequiredEnv("KVT_MYSQL_PORT");
  db.socket = RequiredEnv("KVT_MYSQL_SOCKET");
  db.user = RequiredEnv("KVT_MYSQL_USER");
  db.password = RequiredEnv("KVT_MYSQL_PASSWORD");
  db.database = RequiredEnv("KVT_MYSQL_DB");
  const std::string cnf = RequiredEnv("KVT_MYSQL_CNF");
  // Everything before the last '/', so "/x/y/my.cnf" gives "/x/y".
  db.cnf_dir = cnf.substr(0, cnf.rfind('/'));
  // The client library reads $MARIADB_HOME/my.cnf, which holds the option
  // group the layer names and the server's socket path.
  setenv("MARIADB_HOME", db.cnf_dir.c_str(), 1);
  return db;
}

DirectClient::DirectClient(const MariaDb &db) {
  mysql_init(&client_);
  handle_ = mysql_real_connect(&client_, db.host.c_str(), db.user.c_str(), db.password.c_str(), db.database.c_str(),
                               static_cast<unsigned>(std::atoi(db.port.c_str())), nullptr, 0);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "direct connect to MariaDB failed: " << mysql_error(&client_);
    // On failure the connection is closed here and handle_ stays null, so ok() is false and Run
    // and Value answer without a query.
    mysql_close(&client_);
  }
}

DirectClient::~DirectClient() {
  if (handle_ != nullptr) mysql_close(handle_);
}

unsigned DirectClient::Run(const std::string &statement) {
  if (handle_ == nullptr) return 1;
  // The error number is read after the query, whether or not it worked.
  mysql_query(handle_, statement.c_str());
  const unsigned error = mysql_errno(handle_);
  // Any result is taken and freed, so the next statement on this connection is not refused as out
  // of sync.
  if (MYSQL_RES *result = mysql_store_result(handle_)) mysql_free_result(result);
  return error;
}

std::string DirectClient::Value(const std::string &statement) {
  if (handle_ == nullptr || mysql_query(handle_, statement.c_str()) != 0) return "<error>";
  MYSQL_RES *result = mysql_store_result(handle_);
  if (result == nullptr) return "<none>";
  MYSQL_ROW row = mysql_fetch_row(result);
  std::string value = row == nullptr ? "<none>" : row[0] == nullptr ? "<null>" : row[0];
  mysql_free_result(result);
  return value;
}

int TrackedBlocks() {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  // The table is printed into a memory buffer and searched for its "noOfMem : " line; the number
  // after those 10 characters is the answer. When there is no such line the answer is -1; when
  // there are several, the last one wins.
  KVTBaseMemoryPrintTable(out);
  std::fclose(out);
  std::istringstream in(text);
  std::free(text);
  std::string line;
  int blocks = -1;
  while (std::getline(in, line))
    if (line.rfind("noOfMem : ", 0) == 0) blocks = std::atoi(line.c_str() + 10);
  return blocks;
}

std::vector<std::vector<std::string>> SelectRows(KVTSqlInstance *inst, KVTSqlSocket *sock,
                                                 const std::string &statement, int *fetch_result) {
  std::vector<std::vector<std::string>> rows;
  if (KVTSqlSelectQuery(inst, sock, statement.c_str()) != 0) {
    ADD_FAILURE() << "select failed: " << statement << ": " << KVTSqlError(inst, sock);
    return rows;
  }
  const int columns = KVTSqlNumFields(inst, sock);
  int result = 0;
  // The loop ends on a nonzero fetch answer or when no row is left; fetch_result gets the answer
  // that ended it.
  while ((result = KVTSqlFetchRow(inst, sock)) == 0 && sock->row != nullptr) {
    std::vector<std::string> row;
    for (int i = 0; i < columns; ++i) row.emplace_back(sock->row[i] != nullptr ? sock->row[i] : "<null>");
    rows.push_back(row);
  }
  if (fetch_result != nullptr) *fetch_result = result;
  // A select that started is always finished, even after a fetch error.
  KVTSqlFinishSelectQuery(inst, sock);
  return rows;
}

std::string SelectValue(KVTSqlInstance *inst, KVTSqlSocket *sock, const std::string &statement) {
  const auto rows = SelectRows(inst, sock, statement);
  return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
}

void Run(KVTSqlInstance *inst, KVTSqlSocket *sock, const std::string &statement) {
  // A failed ASSERT returns from this function at once, so the query is not finished then.
  ASSERT_EQ(KVTSqlExecuteQuery(inst, sock, statement.c_str()), 0) << statement << ": " << KVTSqlError(inst, sock);
  KVTSqlFinishQuery(inst, sock);
}

// The handle is not kept. RTLD_NODELETE keeps the library in memory even when the driver's own
// last handle to it is closed.
void KeepOdbcInstallerLoaded() { dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE); }

}  // namespace sqltest
