// The CUBRID backend through the generic layer, over the CCI stand-in:
// connect steps, values that are never cut, NULLs, rollbacks of failed
// statements, lost connections at each step and the broker's port.
#include "KVTSql.h"
#include "SqlStandinDb.h"

#include <cas_cci.h>
#include <cci_switches.h>

#include <gtest/gtest.h>

#include <string>

using sqltest::LogCapture;
using sqltest::Rows;

namespace {

class SqlCubrid : public sqltest::StandinFixture {
 protected:
  void SetUp() override {
    db_.Run("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(10))");
    ASSERT_EQ(Open("cubrid"), 0);
  }
  std::string Count() { return db_.Value("SELECT COUNT(*) FROM t"); }
};

TEST_F(SqlCubrid, ConnectLogsVersionAndCharacterSet) {
  const auto lines = log_.Take();
  EXPECT_TRUE(LogCapture::Has(lines, ": [INFO] cubrid: starting connect to CUBRID server for #0 - version 11.2.0"));
  EXPECT_TRUE(LogCapture::Has(lines, ": [INFO] cubrid: set character-set[utf-8] for #0"));
}

// A buffer of precision + scale + 2 bytes would cut a UTF-8 text of 10
// characters in a VARCHAR(10) column to 11 bytes, and a long string to 4096:
// the buffers grow instead. NULL values come as empty texts.
TEST_F(SqlCubrid, ValuesComeWholeAndNullsEmpty) {
  const std::string hangul = "\xea\xb0\x80\xeb\x82\x98\xeb\x8b\xa4\xeb\x9d\xbc\xeb\xa7\x88"
                             "\xeb\xb0\x94\xec\x82\xac\xec\x95\x84\xec\x9e\x90\xec\xb0\xa8";  // 10 characters
  const std::string long_text(100000, 'y');
  db_.Run("CREATE TABLE m (id INTEGER, name VARCHAR(10), amount NUMERIC(10,2), note STRING, d DATE)");
  db_.Run("INSERT INTO m VALUES (1, '" + hangul + "', 12345678.9, '" + long_text + "', '2024-01-02')");
  db_.Run("INSERT INTO m VALUES (2, NULL, NULL, NULL, NULL)");
  db_.Run("INSERT INTO m VALUES (3, 'abc', -0.5, 'short', '2024-12-31')");
  int fetch_result = -2;
  const Rows rows = Select("SELECT id, name, amount, note, d FROM m ORDER BY id", &fetch_result);
  EXPECT_EQ(fetch_result, 0);
  const Rows expected{
      {"1", hangul, "12345678.9", long_text, "2024-01-02"},
      {"2", "", "", "", ""},
      {"3", "abc", "-0.5", "short", "2024-12-31"},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(SqlCubrid, FetchesPastTheEndKeepAnsweringTheEnd) {
  db_.Run("INSERT INTO t VALUES (1, 'one')");
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id, name FROM t"), 0);
  EXPECT_EQ(KVTSqlNumFields(&inst_, sock_), 2);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
    EXPECT_EQ(sock_->row, nullptr);
  }
  EXPECT_EQ(KVTSqlNumRows(&inst_, sock_), 1);
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
}

// A failed statement is rolled back at once: it holds no lock and leaves
// nothing for a later commit.
TEST_F(SqlCubrid, ConstraintViolationIsRolledBack) {
  ASSERT_EQ(Exec("INSERT INTO t VALUES (1, 'one')"), 0);
  log_.Take();
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'again')"), -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] cubrid: execute error - -670: Operation would have caused one "
                                           "or more unique constraint violations"));
  EXPECT_STREQ(KVTSqlError(&inst_, sock_), "Operation would have caused one or more unique constraint violations");
  EXPECT_EQ(db_.Run("INSERT INTO t VALUES (2, 'outside')", false), 0);  // no lock is left behind
  EXPECT_EQ(Count(), "2");
}

// A commit that fails without losing the connection rolls the statement back.
TEST_F(SqlCubrid, FailedCommitLeavesNothingBehind) {
  cci_switch_fail("commit", CCI_ER_LOCK_TIMEOUT, 1);
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'one')"), -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] cubrid: commit error - -72: Lock timeout"));
  EXPECT_STREQ(KVTSqlError(&inst_, sock_), "Lock timeout");
  ASSERT_EQ(Exec("INSERT INTO t VALUES (2, 'two')"), 0);
  EXPECT_EQ(db_.Value("SELECT group_concat(id) FROM t"), "2");
}

struct LossCase {
  const char *call;
  int code;
  bool select;
  const char *line;
};

// A connection lost at any step of a statement is reconnected once and the
// statement runs exactly once.
TEST_F(SqlCubrid, ConnectionLostAtEachStepIsReconnected) {
  const LossCase cases[] = {
      {"prepare", CAS_ER_COMMUNICATION, false, "cubrid: KVTSqlCubridQuery will attempt to reconnect"},
      {"execute", CAS_ER_CONNECTION_CLOSED, false, "cubrid: KVTSqlCubridQuery will attempt to reconnect"},
      {"commit", CAS_ER_COMMUNICATION, false, "cubrid: KVTSqlCubridQuery will attempt to reconnect"},
      {"prepare", CAS_ER_CONNECTION_CLOSED, true, "cubrid: KVTSqlCubridSelectQuery will attempt to reconnect"},
      {"execute", CAS_ER_COMMUNICATION, true, "cubrid: KVTSqlCubridSelectQuery will attempt to reconnect"},
  };
  int id = 0;
  for (const LossCase &c : cases) {
    cci_switch_fail(c.call, c.code, 1);
    if (c.select) {
      EXPECT_EQ(Select("SELECT COUNT(*) FROM t"), (Rows{{std::to_string(id)}})) << c.call;
    } else {
      EXPECT_EQ(Exec("INSERT INTO t VALUES (" + std::to_string(++id) + ", 'x')"), 0) << c.call;
      EXPECT_EQ(Count(), std::to_string(id)) << c.call;
    }
    const auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, ": [INFO] " + std::string(c.line))) << c.call;
    EXPECT_TRUE(LogCapture::Has(lines, "sql (cubrid): connected new DB handle #0")) << c.call;
  }
}

// A fetch that loses the connection gives its buffers back; the select does
// not survive the reconnect.
TEST_F(SqlCubrid, ConnectionLostDuringAFetchFailsIt) {
  db_.Run("INSERT INTO t VALUES (1, 'one'); INSERT INTO t VALUES (2, 'two')");
  const int blocks = sqltest::TrackedBlocks();
  for (const char *call : {"cursor", "fetch"}) {
    ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT name FROM t ORDER BY id"), 0);
    cci_switch_fail(call, CAS_ER_COMMUNICATION, 1);
    EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), -1) << call;
    const auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] cubrid: cci_" + std::string(call) + " fail - -10003")) << call;
    EXPECT_TRUE(LogCapture::Has(lines, ": [INFO] cubrid: KVTSqlCubridFetchRow will attempt to reconnect")) << call;
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] sql (cubrid): failed after re-connect")) << call;
    EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
  }
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks);
  EXPECT_EQ(Select("SELECT name FROM t ORDER BY id"), (Rows{{"one"}, {"two"}}));
}

// A value that cannot be read fails the fetch; the buffers are gone and a
// further fetch fails cleanly.
TEST_F(SqlCubrid, UnreadableValueFailsTheFetch) {
  db_.Run("INSERT INTO t VALUES (1, 'one')");
  const int blocks = sqltest::TrackedBlocks();
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id, name FROM t"), 0);
  cci_switch_fail("data", CCI_ER_TYPE_CONVERSION, 1);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] cubrid: cci_get_data fail"));
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), -1);
  EXPECT_EQ(sock_->row, nullptr);
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
}

TEST_F(SqlCubrid, VersionFailureFailsTheConnect) {
  cci_switch_fail("version", CCI_ER_DBMS, 1);
  KVTSqlInstance inst{};
  EXPECT_EQ(KVTSqlInitialInstance(&inst, db_.path().c_str(), "127.0.0.1", kLogin, kPassword, kPort, 1, "cubrid", 0,
                                  30),
            -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] cubrid: get db version error - -20001: Database error"));
}

TEST_F(SqlCubrid, RefusedCharacterSetKeepsTheConnection) {
  cci_switch_fail("charset", CCI_ER_INVALID_CHARSET, 1);
  KVTSqlInstance inst{};
  ASSERT_EQ(KVTSqlInitialInstance(&inst, db_.path().c_str(), "127.0.0.1", kLogin, kPassword, kPort, 1, "cubrid", 0,
                                  30),
            0);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] cubrid: set character-set error - -20011: utf-8"));
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst);
  ASSERT_NE(sock, nullptr);
  EXPECT_EQ(KVTSqlExecuteQuery(&inst, sock, "INSERT INTO t VALUES (1, 'one')"), 0);
  KVTSqlReleaseSocket(&inst, sock);
  KVTSqlFreeInstance(&inst);
  EXPECT_EQ(Count(), "1");
}

// A port that is not a number from 1 to 65535 is refused before any connect.
TEST_F(SqlCubrid, BrokerPortMustBeAPortNumber) {
  for (const char *port : {"33x", "0", "70000", "", "-1", " 33000"}) {
    KVTSqlInstance inst{};
    EXPECT_EQ(KVTSqlInitialInstance(&inst, db_.path().c_str(), "127.0.0.1", kLogin, kPassword, port, 1, "cubrid", 0,
                                    30),
              -1)
        << port;
    const auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] cubrid: invalid broker port[" + std::string(port) + "]")) << port;
    EXPECT_FALSE(LogCapture::Has(lines, "cubrid: connection failed")) << port;
  }
}

}  // namespace
