// The ODBC backend against two data sources of the test services: MariaDB
// through its ODBC driver, and an SQLite file through the SQLite ODBC driver.
#include "KVTSql.h"
#include "SqlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using sqltest::LogCapture;
using Rows = std::vector<std::vector<std::string>>;

namespace {

struct Source {
  const char *name;        // test name
  const char *dsn_env;     // variable holding the data source name
  bool mariadb;            // needs the MariaDB login, can be killed
};

void PrintTo(const Source &source, std::ostream *out) { *out << source.name; }

const Source kMaria{"MariaDb", "KVT_ODBC_MARIADB_DSN", true};
const Source kSqlite{"Sqlite", "KVT_ODBC_SQLITE_DSN", false};

class SqlOdbc : public testing::TestWithParam<Source> {
 protected:
  static void SetUpTestSuite() { sqltest::KeepOdbcInstallerLoaded(); }

  void SetUp() override {
    db_ = sqltest::MariaDb::FromEnv();
    sqltest::RequiredEnv("ODBCSYSINI");
    dsn_ = sqltest::RequiredEnv(GetParam().dsn_env);
    ASSERT_FALSE(dsn_.empty());
    Open(dsn_);
    ASSERT_NE(sock_, nullptr);
    Run("DROP TABLE IF EXISTS sqltest_odbc");
    Run("CREATE TABLE sqltest_odbc (id INT PRIMARY KEY, i INT, b BIGINT, d DATETIME, name VARCHAR(10))");
  }
  void TearDown() override {
    if (sock_ != nullptr) {
      Run("DROP TABLE IF EXISTS sqltest_odbc");
      KVTSqlReleaseSocket(&inst_, sock_);
    }
    KVTSqlFreeInstance(&inst_);
  }

  void Open(const std::string &dsn, const std::string &password = "") {
    const bool maria = GetParam().mariadb;
    const std::string pw = !password.empty() ? password : maria ? db_.password : "";
    if (KVTSqlInitialInstance(&inst_, "", dsn.c_str(), maria ? db_.user.c_str() : "", pw.c_str(), "", 1,
                              "unixodbc", 0, 30) == 0)
      sock_ = KVTSqlGetSocket(&inst_);
  }

  void Run(const std::string &statement) { sqltest::Run(&inst_, sock_, statement); }

  sqltest::MariaDb db_;
  std::string dsn_;
  KVTSqlInstance inst_{};
  KVTSqlSocket *sock_ = nullptr;
  LogCapture log_;
};

// Bound by the column's length alone, an INT column got 5 bytes and a
// DATETIME 17 with the MariaDB driver; the SQLite driver reports 10 for an
// INT, one short of its sign: the texts were cut.
TEST_P(SqlOdbc, NumbersAndDatesAreNeverCut) {
  Run("INSERT INTO sqltest_odbc VALUES (1, -2147483648, -9223372036854775807, '2024-02-29 23:59:58', "
      "'abcdefghij')");
  const Rows rows = sqltest::SelectRows(&inst_, sock_, "SELECT i, b, d, name FROM sqltest_odbc");
  EXPECT_EQ(rows, (Rows{{"-2147483648", "-9223372036854775807", "2024-02-29 23:59:58", "abcdefghij"}}));
  EXPECT_FALSE(LogCapture::Has(log_.Take(), "cut to"));
}

TEST_P(SqlOdbc, NullReadsAsTheEmptyText) {
  Run("INSERT INTO sqltest_odbc (id, i, name) VALUES (1, 10, 'alice'), (2, NULL, NULL), (3, 30, 'carol')");
  const Rows rows = sqltest::SelectRows(&inst_, sock_, "SELECT id, i, name FROM sqltest_odbc ORDER BY id");
  EXPECT_EQ(rows, (Rows{{"1", "10", "alice"}, {"2", "", ""}, {"3", "30", "carol"}}));
}

TEST_P(SqlOdbc, SqlErrorsFailAndKeepTheirText) {
  struct Case {
    const char *statement;
    const char *maria_state;  // SQLSTATE of the MariaDB driver
  };
  const Case cases[] = {
      {"SELEC 1", "42000"},
      {"UPDATE sqltest_no_such_table SET a = 1", "42S02"},
      {"INSERT INTO sqltest_odbc (id) VALUES (1), (1)", "23000"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, c.statement), -1) << c.statement;
    // The affected-row count that the layer logs after the statement must not wipe the text.
    const std::string error = KVTSqlError(&inst_, sock_);
    if (GetParam().mariadb)
      EXPECT_EQ(error.rfind(c.maria_state, 0), 0u) << c.statement << ": " << error;
    else
      EXPECT_NE(error.find("[SQLite]"), std::string::npos) << c.statement << ": " << error;
    KVTSqlFinishQuery(&inst_, sock_);
    EXPECT_EQ(KVTSqlSelectQuery(&inst_, sock_, c.statement), -1) << c.statement;
    KVTSqlFinishSelectQuery(&inst_, sock_);
  }
  Run("DELETE FROM sqltest_odbc");  // the socket still works
}

TEST_P(SqlOdbc, StatementTouchingNoRowSucceedsQuietly) {
  log_.Take();
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, "UPDATE sqltest_odbc SET i = 1 WHERE id = 99"), 0);
  EXPECT_EQ(KVTSqlAffectedRows(&inst_, sock_), 0u);
  KVTSqlFinishQuery(&inst_, sock_);
  EXPECT_FALSE(LogCapture::Has(log_.Take(), "[ERROR]"));
}

TEST_P(SqlOdbc, FetchAfterTheLastRowEndsQuietly) {
  Run("INSERT INTO sqltest_odbc (id) VALUES (1)");
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id FROM sqltest_odbc"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  EXPECT_STREQ(sock_->row[0], "1");
  log_.Take();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
    EXPECT_EQ(sock_->row, nullptr);
  }
  EXPECT_TRUE(log_.Take().empty());
  KVTSqlFinishSelectQuery(&inst_, sock_);
}

TEST_P(SqlOdbc, UnreachableSourcesFailTheConnect) {
  struct Case {
    std::string dsn, password, state;
  };
  std::vector<Case> cases = {{"kvt-no-such-dsn", "", "IM002"}};
  if (GetParam().mariadb) cases.push_back({dsn_, "wrong", "28000"});
  for (const Case &c : cases) {
    KVTSqlInstance other{};
    const char *user = GetParam().mariadb ? db_.user.c_str() : "";
    const std::string pw = c.password.empty() ? db_.password : c.password;
    EXPECT_EQ(KVTSqlInitialInstance(&other, "", c.dsn.c_str(), user, pw.c_str(), "", 1, "unixodbc", 0, 30), -1);
    auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] unixodbc: connection failed - " + c.state)) << c.dsn;
    EXPECT_FALSE(LogCapture::Has(lines, "wrong"));
  }
}

// A select left open when the pool goes: its column buffers go with it.
TEST_P(SqlOdbc, FreeingThePoolFreesAnOpenSelect) {
  Run("DROP TABLE IF EXISTS sqltest_odbc");
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  KVTSqlFreeInstance(&inst_);
  const int blocks = sqltest::TrackedBlocks();
  Open(dsn_);
  ASSERT_NE(sock_, nullptr);
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT 1, 2, 3"), 0);
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  KVTSqlFreeInstance(&inst_);
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks);
}

// A value longer than any first buffer comes back whole, in pieces, with the
// columns around it; the grown buffer serves a short value after it.
TEST_P(SqlOdbc, LongValuesComeBackWhole) {
  Run("CREATE TABLE sqltest_odbc_long (id INT PRIMARY KEY, big LONGTEXT)");
  const char *repeat = GetParam().mariadb ? "REPEAT('0123456789', 210000)"
                                          : "replace(hex(zeroblob(210000)), '00', '0123456789')";
  Run(std::string("INSERT INTO sqltest_odbc_long VALUES (1, ") + repeat + "), (2, 'short'), (3, NULL)");
  std::string expected;
  for (int i = 0; i < 210000; ++i) expected += "0123456789";
  log_.Take();
  int fetch = -2;
  const Rows rows = sqltest::SelectRows(&inst_, sock_,
                                        "SELECT id, big, LENGTH(big), 'after' FROM sqltest_odbc_long ORDER BY id", &fetch);
  Run("DROP TABLE sqltest_odbc_long");
  EXPECT_EQ(fetch, 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1].size(), 2100000u);
  EXPECT_TRUE(rows[0][1] == expected);
  EXPECT_EQ(rows[0][2], "2100000");
  EXPECT_EQ(rows[0][3], "after");
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "short", "5", "after"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "", "", "after"}));
  auto lines = log_.Take();
  EXPECT_FALSE(LogCapture::Has(lines, "[WARNING]"));
  EXPECT_FALSE(LogCapture::Has(lines, "[ERROR]"));
}

// Without a streamed select of its own, the backend runs a plain one.
TEST_P(SqlOdbc, StreamedSelectIsAPlainSelect) {
  Run("INSERT INTO sqltest_odbc (id, name) VALUES (2, 'b'), (1, 'a')");
  ASSERT_EQ(KVTSqlSelectQueryStreamed(&inst_, sock_, "SELECT id, name FROM sqltest_odbc ORDER BY id"), 0);
  Rows rows;
  while (KVTSqlFetchRow(&inst_, sock_) == 0 && sock_->row != nullptr) rows.push_back({sock_->row[0], sock_->row[1]});
  KVTSqlFinishSelectQuery(&inst_, sock_);
  EXPECT_EQ(rows, (Rows{{"1", "a"}, {"2", "b"}}));
}

// Only a server connection can be lost; an SQLite file cannot.
class SqlOdbcServer : public SqlOdbc {};

// Columns freed and handles closed on every reconnect: the tracked blocks stay put.
TEST_P(SqlOdbcServer, LostConnectionIsReconnectedWithoutLeaks) {
  sqltest::DirectClient direct(db_);
  ASSERT_TRUE(direct.ok());
  const int blocks = sqltest::TrackedBlocks();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT CONNECTION_ID()"), 0);  // left open
    ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
    const std::string id = sock_->row[0];
    ASSERT_EQ(direct.Run("KILL " + id), 0u);
    log_.Take();
    ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT CONNECTION_ID()"), 0);
    ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
    EXPECT_NE(std::string(sock_->row[0]), id);
    auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, "unixodbc: unixodbc will attempt to reconnect"));
    EXPECT_EQ(LogCapture::Count(lines, "sql: attempting to connect unixodbc #0"), 1);
  }
  KVTSqlFinishSelectQuery(&inst_, sock_);
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks);
}

std::string SourceName(const testing::TestParamInfo<Source> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Sources, SqlOdbc, testing::Values(kMaria, kSqlite), SourceName);
INSTANTIATE_TEST_SUITE_P(Sources, SqlOdbcServer, testing::Values(kMaria), SourceName);

}  // namespace
