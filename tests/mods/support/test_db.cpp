/*
 * Wraps one MySQL client connection to the test MariaDB, opened from the KVT_MYSQL_* settings in
 * the constructor and closed in the destructor. exec and one fail the test on a statement error,
 * while try_exec hands back the error text instead. Each statement's result set is stored and
 * freed so the connection can take the next query. quote escapes with the connection's own
 * character set.
 */
#include "test_db.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "module_fixture.h"

namespace kvt::test {

TestDb::TestDb() : db_(mysql_init(nullptr)) {
  // A failed connect only records a test failure; the object is still built.
  if (!mysql_real_connect(db_, "127.0.0.1", service_env("KVT_MYSQL_USER").c_str(),
                          service_env("KVT_MYSQL_PASSWORD").c_str(), service_env("KVT_MYSQL_DB").c_str(),
                          static_cast<unsigned>(atoi(service_env("KVT_MYSQL_PORT").c_str())), nullptr, 0))
    ADD_FAILURE() << "cannot reach the test MariaDB: " << mysql_error(db_);
}

TestDb::~TestDb() { mysql_close(db_); }

void TestDb::exec(const std::string &sql) {
  if (mysql_query(db_, sql.c_str()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(db_);
    return;
  }
  // A statement without rows gives no result; a select's rows must still be read and freed before
  // the next query.
  if (MYSQL_RES *r = mysql_store_result(db_)) mysql_free_result(r);
}

std::string TestDb::try_exec(const std::string &sql) {
  if (mysql_query(db_, sql.c_str()) != 0) return mysql_error(db_);
  if (MYSQL_RES *r = mysql_store_result(db_)) mysql_free_result(r);
  return "";
}

bool TestDb::member_row_locked(const std::string &user) {
  exec("start transaction");
  // nowait makes the select fail at once when another connection holds the row, instead of waiting
  // for it.
  std::string error = try_exec("select user_name from OTP_member where user_name = " + quote(user) + " for update nowait");
  // Rolling back drops any row lock this connection took by the select.
  exec("rollback");
  // Any error text counts as locked, not only a lock error.
  return !error.empty();
}

bool TestDb::exec_unallocated(const char *sql) noexcept { return mysql_query(db_, sql) == 0; }

std::optional<std::string> TestDb::one(const std::string &sql) {
  if (mysql_query(db_, sql.c_str()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(db_);
    return std::nullopt;
  }
  MYSQL_RES *r = mysql_store_result(db_);
  if (!r) return std::nullopt;
  MYSQL_ROW row = mysql_fetch_row(r);
  std::optional<std::string> out;
  // A SQL NULL in the first column leaves out empty, the same as no row.
  if (row && row[0]) out = row[0];
  mysql_free_result(r);
  return out;
}

std::string TestDb::quote(const std::string &value) {
  // Escaping at most doubles each byte, plus a terminator, hence 2n + 1; the result is then cut to
  // the length written.
  std::string out(value.size() * 2 + 1, '\0');
  out.resize(mysql_real_escape_string(db_, out.data(), value.c_str(), value.size()));
  return "'" + out + "'";
}

}  // namespace kvt::test
