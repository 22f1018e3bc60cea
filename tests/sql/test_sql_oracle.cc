// The Oracle backend through the generic layer, over the client stand-in:
// column buffers by type, NULL values, the end of the rows, error classes,
// successes with information and the 5-second statement alarm.
#include "KVTSql.h"
#include "SqlStandinDb.h"

#include <oci_switches.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using sqltest::LogCapture;
using sqltest::Rows;

namespace {

class SqlOracle : public sqltest::StandinFixture {
 protected:
  void SetUp() override {
    db_.Run("CREATE TABLE t (id NUMBER PRIMARY KEY, name VARCHAR2(20))");
    ASSERT_EQ(Open("oracle"), 0);
    log_.Take();
  }
};

// Each column type gets its buffer; a LOB column has none and its entry
// stays absent, the columns after it still come; a NULL value is the empty
// text, never the value of the row before.
TEST_F(SqlOracle, RowsCarryTextsNullsAndAbsentColumns) {
  const std::string long_text(4000, 'x');
  db_.Run("CREATE TABLE m (id NUMBER, doc CLOB, name VARCHAR2(20), born DATE, code CHAR(3), amount NUMBER(10,2),"
          " note VARCHAR2(4000))");
  db_.Run("INSERT INTO m VALUES (1, 'lob', 'alpha', '2024-01-02 03:04:05', 'AB ', 1234.5, '" + long_text + "')");
  db_.Run("INSERT INTO m VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)");
  db_.Run("INSERT INTO m VALUES (3, 'lob', 'gamma', '2024-12-31 23:59:59', 'XYZ', -0.25, 'short')");
  int fetch_result = -2;
  const Rows rows = Select("SELECT id, doc, name, born, code, amount, note FROM m ORDER BY id", &fetch_result);
  EXPECT_EQ(fetch_result, 0);
  const Rows expected{
      {"1", "<null>", "alpha", "2024-01-02 03:04:05", "AB ", "1234.5", long_text},
      {"2", "<null>", "", "", "", "", ""},
      {"3", "<null>", "gamma", "2024-12-31 23:59:59", "XYZ", "-0.25", "short"},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [INFO] oracle: no row selected in OCIStmtFetch - ORA-01403"));
}

TEST_F(SqlOracle, CountsOfASelect) {
  db_.Run("INSERT INTO t VALUES (1, 'one'); INSERT INTO t VALUES (2, 'two')");
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id, name, 'k' FROM t ORDER BY id"), 0);
  EXPECT_EQ(KVTSqlNumFields(&inst_, sock_), 3);
  while (KVTSqlFetchRow(&inst_, sock_) == 0 && sock_->row != nullptr) {
  }
  EXPECT_EQ(KVTSqlNumRows(&inst_, sock_), 2);
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
  EXPECT_EQ(sock_->row, nullptr);
}

TEST_F(SqlOracle, SelectWithoutRowsDefinesNoColumn) {
  const int blocks = sqltest::TrackedBlocks();
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id, name FROM t"), 0);
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  EXPECT_EQ(sock_->row, nullptr);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  EXPECT_EQ(sock_->row, nullptr);
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
}

struct FailureCase {
  const char *statement;
  bool select;
  const char *line;
  const char *number;  // what KVTSqlError begins with
};

TEST_F(SqlOracle, FailedStatementsAreNotLostConnections) {
  db_.Run("INSERT INTO t VALUES (1, 'one')");
  const FailureCase cases[] = {
      {"SELECT * FROM missing", true, ": [ERROR] oracle: query failed in OCIStmtExecute - ORA-00942", "ORA-00942"},
      {"INSERT INTO t VALUES (1, 'again')", false,
       ": [ERROR] oracle: execute query failed in OCIStmtExecute - ORA-00001", "ORA-00001"},
      {"UPDATE t SET no_such_column = 1", false, ": [ERROR] oracle: execute query failed in OCIStmtExecute - ORA-00904",
       "ORA-00904"},
  };
  for (const FailureCase &c : cases) {
    const int result = c.select ? KVTSqlSelectQuery(&inst_, sock_, c.statement)
                                : KVTSqlExecuteQuery(&inst_, sock_, c.statement);
    EXPECT_EQ(result, -1) << c.statement;
    const auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, c.line)) << c.statement;
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] oracle: OCI_SERVER_NORMAL")) << c.statement;
    EXPECT_FALSE(LogCapture::Has(lines, "attempting to connect")) << c.statement;
    EXPECT_EQ(std::string(KVTSqlError(&inst_, sock_)).rfind(c.number, 0), 0u) << c.statement;
  }
}

// The three error numbers of a dropped connection.
TEST_F(SqlOracle, LostConnectionNumbersReconnect) {
  for (int code : {3113, 3114, 3135}) {
    oci_switch_fail("execute", code, 1);
    EXPECT_EQ(Exec("INSERT INTO t VALUES (" + std::to_string(code) + ", 'x')"), 0) << code;
    const auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, "OCIStmtExecute - ORA-0" + std::to_string(code))) << code;
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] oracle: OCI_SERVER_NOT_CONNECTED")) << code;
    EXPECT_TRUE(LogCapture::Has(lines, "sql (oracle): connected new DB handle #0")) << code;
  }
  EXPECT_EQ(db_.Value("SELECT COUNT(*) FROM t"), "3");
}

// A fetch that loses the connection cannot go on with the select on the new
// connection: it fails, and the socket is usable again.
TEST_F(SqlOracle, LostFetchFailsAndTheSocketGoesOn) {
  db_.Run("INSERT INTO t VALUES (1, 'one'); INSERT INTO t VALUES (2, 'two')");
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT name FROM t ORDER BY id"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  oci_switch_fail("fetch", 3113, 1);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), -1);
  EXPECT_EQ(sock_->row, nullptr);
  const auto lines = log_.Take();
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] oracle: fetch failed in OCIStmtFetch - ORA-03113"));
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] sql (oracle): failed after re-connect"));
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
  EXPECT_EQ(Select("SELECT name FROM t ORDER BY id"), (Rows{{"one"}, {"two"}}));
}

// A success that came with information ran (and committed): it is no failure.
TEST_F(SqlOracle, SuccessWithInformationIsASuccess) {
  db_.Run("INSERT INTO t VALUES (1, 'one')");
  oci_switch_fail("execute", 24347, 1);
  EXPECT_EQ(Exec("UPDATE t SET name = 'uno'"), 0);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), "oracle: OCIStmtExecute succeeded with information - ORA-24347"));
  EXPECT_EQ(db_.Value("SELECT name FROM t"), "uno");

  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT name FROM t"), 0);
  oci_switch_fail("fetch", 24347, 1);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  EXPECT_STREQ(sock_->row[0], "uno");
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [INFO] oracle: fetch failed in OCIStmtFetch - ORA-24347"));
  KVTSqlFinishSelectQuery(&inst_, sock_);
}

// A value longer than its column's size fails the fetch instead of coming cut.
TEST_F(SqlOracle, ValueLongerThanItsColumnFailsTheFetch) {
  db_.Run("CREATE TABLE s (code VARCHAR2(5)); INSERT INTO s VALUES ('abcdefgh')");
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT code FROM s"), 0);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), -1);
  EXPECT_EQ(sock_->row, nullptr);
  EXPECT_NE(std::string(KVTSqlError(&inst_, sock_)).find("ORA-01406"), std::string::npos);
  KVTSqlFinishSelectQuery(&inst_, sock_);
}

volatile std::sig_atomic_t g_own_alarms = 0;
void OwnAlarm(int) { g_own_alarms = g_own_alarms + 1; }

// The program's own SIGALRM disposition is back after every execution.
struct OwnAlarmHandler {
  struct sigaction previous = {};
  OwnAlarmHandler() {
    struct sigaction own = {};
    own.sa_handler = OwnAlarm;
    sigemptyset(&own.sa_mask);
    sigaction(SIGALRM, &own, &previous);
    g_own_alarms = 0;
  }
  ~OwnAlarmHandler() { sigaction(SIGALRM, &previous, nullptr); }
  static bool Installed() {
    struct sigaction now = {};
    sigaction(SIGALRM, nullptr, &now);
    return now.sa_handler == OwnAlarm;
  }
};

struct SlowCase {
  const char *statement;
  bool select;
};

// A statement that would take 6 seconds is broken by the 5-second alarm.
TEST_F(SqlOracle, SlowStatementIsBrokenByTheAlarm) {
  OwnAlarmHandler own;
  for (const SlowCase &c : {SlowCase{"INSERT INTO t VALUES (1, 'slow')", false}, SlowCase{"SELECT name FROM t", true}}) {
    oci_switch_slow(6);
    const int result = c.select ? KVTSqlSelectQuery(&inst_, sock_, c.statement)
                                : KVTSqlExecuteQuery(&inst_, sock_, c.statement);
    oci_switch_slow(0);
    EXPECT_EQ(result, -1) << c.statement;
    const auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] oracle: query timeout, skip..")) << c.statement;
    EXPECT_TRUE(LogCapture::Has(lines, "OCIStmtExecute - ORA-01013")) << c.statement;
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] oracle: OCI_SERVER_NORMAL")) << c.statement;
    EXPECT_TRUE(OwnAlarmHandler::Installed()) << c.statement;
  }
  EXPECT_EQ(g_own_alarms, 0);
  EXPECT_EQ(db_.Value("SELECT COUNT(*) FROM t"), "0");
  // The flag is down again: the next statement runs without a time-out line.
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'fast')"), 0);
  EXPECT_FALSE(LogCapture::Has(log_.Take(), "query timeout"));
  EXPECT_TRUE(OwnAlarmHandler::Installed());
}

struct LogonCase {
  const char *suffix;  // after the database's path
  bool refused;
  const char *line;
};

TEST_F(SqlOracle, RefusedLogonNamesLoginAndConnectString) {
  const LogonCase cases[] = {
      {"", true, ": [ERROR] oracle: oracle logon failed - ORA-01017"},
      {".missing", false, ": [ERROR] oracle: oracle logon failed - ORA-12154"},
  };
  for (const LogonCase &c : cases) {
    const std::string database = db_.path() + c.suffix;
    if (c.refused) oci_switch_fail("logon", 1017, 1);
    KVTSqlInstance inst{};
    EXPECT_EQ(KVTSqlInitialInstance(&inst, database.c_str(), "", kLogin, kPassword, "", 1, "oracle", 0, 30), -1);
    const auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] oracle: couldn't connect socket to oracle server kvt@" + database));
    EXPECT_TRUE(LogCapture::Has(lines, c.line));
    EXPECT_FALSE(LogCapture::Has(lines, kPassword));
  }
}

// A socket whose reconnect failed holds no connection record; the next
// statement on it reconnects first.
TEST_F(SqlOracle, StatementOnASocketWithoutLogonReconnects) {
  oci_switch_fail("execute", 3113, 1);
  oci_switch_fail("logon", 1017, 1);
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'one')"), -1);
  EXPECT_EQ(sock_->conn, nullptr);
  log_.Take();
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'one')"), 0);
  const auto lines = log_.Take();
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] oracle: socket not connected"));
  EXPECT_TRUE(LogCapture::Has(lines, "sql (oracle): connected new DB handle #0"));
  EXPECT_EQ(db_.Value("SELECT name FROM t"), "one");
}

}  // namespace
