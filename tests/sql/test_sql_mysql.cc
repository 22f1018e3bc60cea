// The MySQL/MariaDB backend against the test MariaDB, over TCP and over its
// socket: option group, multi-statement texts, result sets, counts, lost
// connections, the end of the rows and streamed selects.
#include "KVTSql.h"
#include "SqlTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using sqltest::LogCapture;
using Rows = std::vector<std::vector<std::string>>;

namespace {

class SqlMysql : public testing::Test {
 protected:
  void SetUp() override {
    db_ = sqltest::MariaDb::FromEnv();
    direct_ = std::make_unique<sqltest::DirectClient>(db_);
    ASSERT_TRUE(direct_->ok());
    ASSERT_EQ(direct_->Run("DROP TABLE IF EXISTS sqltest_mysql"), 0u);
    ASSERT_EQ(direct_->Run("CREATE TABLE sqltest_mysql (id INT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20))"),
              0u);
    ASSERT_EQ(direct_->Run("INSERT INTO sqltest_mysql VALUES (1, 'alice', 'x'), (2, 'bob', NULL)"), 0u);
  }
  void TearDown() override {
    if (sock_ != nullptr) KVTSqlReleaseSocket(&inst_, sock_);
    KVTSqlFreeInstance(&inst_);
    direct_->Run("DROP TABLE IF EXISTS sqltest_mysql");
  }

  // Builds a pool of one on server, with the test database unless told otherwise, and reserves it.
  void Open(const std::string &server = "127.0.0.1", const char *character_set = nullptr,
            const std::string &database = "") {
    const std::string name = database.empty() ? db_.database : database;
    ASSERT_EQ(KVTSqlInitialInstanceCharacterSet(&inst_, name == "-" ? "" : name.c_str(), server.c_str(),
                                                db_.user.c_str(), db_.password.c_str(), db_.port.c_str(), 1,
                                                "mysql", 0, 30, character_set),
              0);
    sock_ = KVTSqlGetSocket(&inst_);
    ASSERT_NE(sock_, nullptr);
  }

  std::string Value(const std::string &statement) { return sqltest::SelectValue(&inst_, sock_, statement); }

  sqltest::MariaDb db_;
  std::unique_ptr<sqltest::DirectClient> direct_;
  KVTSqlInstance inst_{};
  KVTSqlSocket *sock_ = nullptr;
  LogCapture log_;
};

TEST_F(SqlMysql, ConnectsOverTcpAndOverTheServerSocket) {
  struct Case {
    const char *server, *user;
  };
  for (const Case &c : {Case{"127.0.0.1", "kvt@127.0.0.1"}, Case{"localhost", "kvt@localhost"}}) {
    Open(c.server);
    EXPECT_EQ(Value("SELECT CURRENT_USER()"), c.user);
    KVTSqlReleaseSocket(&inst_, sock_);
    sock_ = nullptr;
    KVTSqlFreeInstance(&inst_);
  }
}

TEST_F(SqlMysql, ReadsTheKvtSqlOptionGroup) {
  Open("127.0.0.1", nullptr, "-");  // no database given: the group names it
  EXPECT_EQ(Value("SELECT DATABASE()"), db_.database);
}

TEST_F(SqlMysql, CharacterSetIsSentAfterConnecting) {
  Open("127.0.0.1", "latin1");
  EXPECT_TRUE(LogCapture::Has(log_.Take(),
                              ": [INFO] mysql: starting connect to mysql server for #0 using [latin1] charactor set"));
  EXPECT_EQ(Value("SELECT @@character_set_client"), "latin1");
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  KVTSqlFreeInstance(&inst_);
  Open();
  EXPECT_TRUE(LogCapture::Has(log_.Take(), "for #0 using [NULL] charactor set"));
}

TEST_F(SqlMysql, SelectsDeliverRowsOfEveryResultSet) {
  Open();
  struct Case {
    const char *statement;
    Rows rows;
  };
  const Case cases[] = {
      {"SELECT id, name, note FROM sqltest_mysql ORDER BY id", {{"1", "alice", "x"}, {"2", "bob", "<null>"}}},
      {"SELECT name FROM sqltest_mysql WHERE id = 99", {}},
      {"UPDATE sqltest_mysql SET note = 'y' WHERE id = 1; SELECT note FROM sqltest_mysql WHERE id = 1", {{"y"}}},
      {"SELECT 1; SELECT 2 UNION SELECT 3", {{"1"}, {"2"}, {"3"}}},
  };
  for (const Case &c : cases) {
    int fetch = -2;
    EXPECT_EQ(sqltest::SelectRows(&inst_, sock_, c.statement, &fetch), c.rows) << c.statement;
    EXPECT_EQ(fetch, 0) << c.statement;
  }
}

TEST_F(SqlMysql, FailingLaterStatementFailsTheFetch) {
  Open();
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT 1; SELECT * FROM sqltest_no_such_table"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), -1);
  EXPECT_EQ(sock_->row, nullptr);
  KVTSqlFinishSelectQuery(&inst_, sock_);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), "mysql: cannot get next result"));
}

TEST_F(SqlMysql, AffectedRowsCountMatchedRows) {
  Open();
  struct Case {
    const char *statement;
    uint32_t affected;
  };
  const Case cases[] = {
      {"UPDATE sqltest_mysql SET name = 'carol' WHERE id = 99", 0},
      {"UPDATE sqltest_mysql SET name = 'alice' WHERE id = 1", 1},  // matched, value unchanged
      {"UPDATE sqltest_mysql SET name = 'dave'", 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, c.statement), 0) << c.statement;
    EXPECT_EQ(KVTSqlAffectedRows(&inst_, sock_), c.affected) << c.statement;
    EXPECT_EQ(KVTSqlFinishQuery(&inst_, sock_), 0);
  }
}

TEST_F(SqlMysql, StatementErrorIsAFailureNotALostConnection) {
  Open();
  log_.Take();
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, "UPDATE sqltest_no_such_table SET a = 1"), -1);
  EXPECT_NE(std::string(KVTSqlError(&inst_, sock_)).find("sqltest_no_such_table' doesn't exist"),
            std::string::npos);
  auto lines = log_.Take();
  EXPECT_TRUE(LogCapture::Has(lines, "mysql: mysql check_error[1146] received"));
  EXPECT_FALSE(LogCapture::Has(lines, "attempting to connect"));
}

TEST_F(SqlMysql, FetchingPastTheEndIsNotALostConnection) {
  Open();
  const std::string id = Value("SELECT CONNECTION_ID()");
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT name FROM sqltest_mysql WHERE id = 1"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  log_.Take();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
    EXPECT_EQ(sock_->row, nullptr);
  }
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  EXPECT_EQ(sock_->row, nullptr);
  auto lines = log_.Take();
  EXPECT_FALSE(LogCapture::Has(lines, "attempting to connect"));
  EXPECT_FALSE(LogCapture::Has(lines, "[ERROR]"));
  EXPECT_EQ(Value("SELECT CONNECTION_ID()"), id);
}

// A connection lost between two result sets is a failure: the rows already
// read are not taken for the whole result.
TEST_F(SqlMysql, ConnectionLostInsideTheRowsFailsTheFetch) {
  Open();
  const std::string id = Value("SELECT CONNECTION_ID()");
  // The sleep only bounds a failing run: the connection is killed as soon
  // as the server is inside it, between the first result set and the last.
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT 1; SELECT SLEEP(120); SELECT 3"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  std::thread killer([&] {
    sqltest::DirectClient other(db_);
    const std::string sleeping =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id + " AND STATE = 'User sleep'";
    for (int i = 0; i < 6000 && other.Value(sleeping) != "1"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    other.Run("KILL " + id);
  });
  const int result = KVTSqlFetchRow(&inst_, sock_);
  killer.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(sock_->row, nullptr);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), "sql (mysql): failed after re-connect"));
  KVTSqlFinishSelectQuery(&inst_, sock_);
  EXPECT_EQ(Value("SELECT 4"), "4");  // the socket works again
}

// A select left open when the pool goes: its stored result goes with it
// (a sanitizer build reports it otherwise).
TEST_F(SqlMysql, FreeingThePoolFreesAnOpenSelect) {
  Open();
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id FROM sqltest_mysql; SELECT 2"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  KVTSqlFreeInstance(&inst_);
  EXPECT_EQ(inst_.sockets, nullptr);
}

// Every statement of a text counts: one that fails after others ran fails
// the text, and the database's text says why.
TEST_F(SqlMysql, FailingLaterStatementFailsTheText) {
  Open();
  struct Case {
    const char *text;
    int result;
    uint32_t affected;  // of the last statement, when the text succeeds
  };
  const Case cases[] = {
      {"INSERT INTO sqltest_mysql (id) VALUES (3); INSERT INTO sqltest_mysql (id) VALUES (1)", -1, 0},
      {"UPDATE sqltest_mysql SET note = 'a' WHERE id = 1; UPDATE sqltest_no_such_table SET a = 1", -1, 0},
      {"SELECT id, name FROM sqltest_mysql; INSERT INTO sqltest_mysql (id) VALUES (2)", -1, 0},  // rows, then a failure
      {"UPDATE sqltest_mysql SET note = 'b'; UPDATE sqltest_mysql SET note = 'c' WHERE id = 2", 0, 1},
      {"DO 1; DO 2; UPDATE sqltest_mysql SET note = 'd'", 0, 3},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, c.text), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(KVTSqlAffectedRows(&inst_, sock_), c.affected) << c.text;
    }
    EXPECT_EQ(KVTSqlFinishQuery(&inst_, sock_), 0) << c.text;
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM sqltest_mysql WHERE id = 3"), "1");  // what ran before stays

  // The single call: its caller has no socket to ask, so the text is logged.
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  log_.Take();
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "INSERT INTO sqltest_mysql (id) VALUES (4); "
                                                "INSERT INTO sqltest_mysql (id) VALUES (2)"),
            -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(),
                              ": [ERROR] KVTSqlGetSocketExecuteQuery : failed - Duplicate entry '2' for key 'PRIMARY'"));
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "SELECT 1; INSERT INTO sqltest_mysql (id) VALUES (1)"), -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(),
                              ": [ERROR] KVTSqlGetSocketExecuteQuery : failed - Duplicate entry '1' for key 'PRIMARY'"));
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "DO 1; UPDATE sqltest_mysql SET note = 'e' WHERE id = 4"), 0);
  EXPECT_EQ(direct_->Value("SELECT note FROM sqltest_mysql WHERE id = 4"), "e");
}

// A streamed select hands the rows over in order as they come from the
// server, and the socket serves the next statement after the finish.
TEST_F(SqlMysql, StreamedSelectDeliversEveryRowInOrder) {
  Open();
  const std::string id = Value("SELECT CONNECTION_ID()");
  ASSERT_EQ(KVTSqlSelectQueryStreamed(&inst_, sock_, "SELECT seq, CONCAT('row ', seq) FROM seq_1_to_20000"), 0);
  EXPECT_EQ(KVTSqlNumFields(&inst_, sock_), 2);
  EXPECT_EQ(KVTSqlNumRows(&inst_, sock_), 0);  // nothing has left the server yet (stored: 20000)
  int rows = 0, result = 0;
  bool in_order = true;
  while ((result = KVTSqlFetchRow(&inst_, sock_)) == 0 && sock_->row != nullptr) {
    ++rows;
    in_order = in_order && sock_->row[0] == std::to_string(rows) && sock_->row[1] == "row " + std::to_string(rows);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rows, 20000);
  EXPECT_TRUE(in_order);
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
  EXPECT_EQ(Value("SELECT CONNECTION_ID()"), id);

  // Finished half-way: the rest is passed over and the socket goes on.
  ASSERT_EQ(KVTSqlSelectQueryStreamed(&inst_, sock_, "SELECT seq FROM seq_1_to_20000; SELECT 'next'"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  EXPECT_STREQ(sock_->row[0], "1");
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
  EXPECT_EQ(Value("SELECT 'after'"), "after");
  EXPECT_EQ(Value("SELECT CONNECTION_ID()"), id);
}

// Rows already handed over are not the whole result when the server fails
// in the middle of them: the fetch answers -1, never the end of the rows.
TEST_F(SqlMysql, StreamedSelectFailingMidwayFailsTheFetch) {
  Open();
  struct Case {
    const char *name;
    bool kill_connection;  // else the server ends the statement itself
  };
  for (const Case c : {Case{"statement time limit", false}, Case{"connection killed", true}}) {
    const std::string id = Value("SELECT CONNECTION_ID()");
    // Rows wide enough to leave the server's network buffer a few at a time.
    const std::string rows_of = "SELECT seq, REPEAT('x', 8000), SLEEP(0.005) FROM seq_1_to_2000";
    const std::string select = c.kill_connection ? rows_of : "SET STATEMENT max_statement_time = 0.3 FOR " + rows_of;
    ASSERT_EQ(KVTSqlSelectQueryStreamed(&inst_, sock_, select.c_str()), 0) << c.name;
    int rows = 0, result = 0;
    while ((result = KVTSqlFetchRow(&inst_, sock_)) == 0 && sock_->row != nullptr) {
      if (++rows == 5 && c.kill_connection) {
        ASSERT_EQ(direct_->Run("KILL CONNECTION " + id), 0u);
      }
    }
    EXPECT_EQ(result, -1) << c.name;
    EXPECT_GE(rows, 5) << c.name;
    EXPECT_LT(rows, 2000) << c.name;
    EXPECT_EQ(sock_->row, nullptr);
    KVTSqlFinishSelectQuery(&inst_, sock_);
    EXPECT_EQ(Value("SELECT 'usable'"), "usable") << c.name;
  }
}

TEST_F(SqlMysql, StatementAfterKillRunsOnANewConnection) {
  Open();
  const std::string id = Value("SELECT CONNECTION_ID()");
  ASSERT_EQ(direct_->Run("KILL " + id), 0u);
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, "UPDATE sqltest_mysql SET note = 'z' WHERE id = 2"), 0);
  EXPECT_EQ(KVTSqlAffectedRows(&inst_, sock_), 1u);
  KVTSqlFinishQuery(&inst_, sock_);
  EXPECT_NE(Value("SELECT CONNECTION_ID()"), id);
  EXPECT_EQ(direct_->Value("SELECT note FROM sqltest_mysql WHERE id = 2"), "z");
}

}  // namespace
