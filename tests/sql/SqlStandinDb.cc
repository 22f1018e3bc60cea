/*
 * Keeps a SQLite file in a private temporary directory for the database layer's Oracle and CUBRID
 * backends. Every Run and Value opens a connection of its own and closes it again, so nothing of
 * this class stays open while the layer uses the file. SwitchesOff resets both backends' switches
 * before and after a test. StandinFixture builds on both: it opens one layer instance over the
 * file, keeps one socket, and gives both back in TearDown.
 */
#include "SqlStandinDb.h"

#include <cci_switches.h>
#include <oci_switches.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace sqltest {

namespace {

sqlite3 *Open(const std::string &path) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
    // The handle is closed even when opening fails, because SQLite can hand one back together with
    // the error.
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

}  // namespace

StandinDb::StandinDb() {
  char dir[] = "/tmp/kvt-sqlstandin.XXXXXX";
  if (mkdtemp(dir) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  dir_ = dir;
  path_ = dir_ + "/test.db";
  // WAL mode is kept in the file itself, so every later connection uses it too.
  Run("PRAGMA journal_mode=WAL");
}

StandinDb::~StandinDb() {
  // WAL mode adds the -wal and -shm files beside the database. They go before the directory, which
  // rmdir removes only when it is empty.
  for (const char *suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  rmdir(dir_.c_str());
}

int StandinDb::Run(const std::string &statements, bool expect_ok) {
  sqlite3 *db = Open(path_);
  if (db == nullptr) return SQLITE_CANTOPEN;
  char *error = nullptr;
  const int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error);
  if (expect_ok && rc != SQLITE_OK) ADD_FAILURE() << statements << ": " << (error != nullptr ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  return rc;
}

std::string StandinDb::Value(const std::string &statement) {
  sqlite3 *db = Open(path_);
  if (db == nullptr) return "<error>";
  sqlite3_stmt *stmt = nullptr;
  std::string value = "<error>";
  if (sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
      value = "<none>";
    else if (rc == SQLITE_ROW)
      value = sqlite3_column_type(stmt, 0) == SQLITE_NULL
                  ? "<null>"
                  : reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

SwitchesOff::SwitchesOff() {
  oci_switch_reset();
  cci_switch_reset();
}

SwitchesOff::~SwitchesOff() {
  oci_switch_reset();
  cci_switch_reset();
}

void StandinFixture::TearDown() {
  if (sock_ != nullptr) KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  KVTSqlFreeInstance(&inst_);
}

int StandinFixture::Open(const char *type, int sockets, int log_queries, const std::string &database,
                         int reconnect_time) {
  // An empty database names db_'s file.
  const std::string name = database.empty() ? db_.path() : database;
  const int result = KVTSqlInitialInstance(&inst_, name.c_str(), "127.0.0.1", kLogin, kPassword, kPort, sockets,
                                           type, log_queries, reconnect_time);
  if (result == 0) sock_ = KVTSqlGetSocket(&inst_);
  return result;
}

int StandinFixture::Exec(const std::string &statement) {
  const int result = KVTSqlExecuteQuery(&inst_, sock_, statement.c_str());
  // The query is finished only after it worked.
  if (result == 0) KVTSqlFinishQuery(&inst_, sock_);
  return result;
}

}  // namespace sqltest
