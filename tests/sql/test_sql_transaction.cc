// A connection lost inside a transaction, cut by KILL CONNECTION from a
// second session, through the MySQL backend and through ODBC to MariaDB:
// the server rolls the transaction back, so the statement that finds the
// loss, every later one and the COMMIT answer -1 until the caller rolls back;
// outside a transaction the layer still reconnects and retries once.
#include "KVTSql.h"
#include "KVTSqlTransaction.h"
#include "SqlTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using sqltest::LogCapture;

namespace {

struct Backend {
  const char *name;
  const char *type;
  const char *dsn_env;  // ODBC: the variable naming the data source
};

void PrintTo(const Backend &backend, std::ostream *out) { *out << backend.name; }

const Backend kBackends[] = {{"Mysql", "mysql", nullptr}, {"OdbcMariaDb", "unixodbc", "KVT_ODBC_MARIADB_DSN"}};

constexpr const char *kLost = "connection lost inside a transaction on socket 0: its work is gone, not run again";

class SqlTransaction : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    db_ = sqltest::MariaDb::FromEnv();
    direct_ = std::make_unique<sqltest::DirectClient>(db_);
    ASSERT_TRUE(direct_->ok());
    ASSERT_EQ(direct_->Run("DROP TABLE IF EXISTS sqltest_tx"), 0u);
    ASSERT_EQ(direct_->Run("CREATE TABLE sqltest_tx (id INT PRIMARY KEY, n INT) ENGINE=InnoDB"), 0u);
    ASSERT_EQ(direct_->Run("INSERT INTO sqltest_tx VALUES (1, 0), (2, 0), (3, 0)"), 0u);
    const Backend &b = GetParam();
    const std::string server = b.dsn_env != nullptr ? sqltest::RequiredEnv(b.dsn_env) : db_.host;
    ASSERT_EQ(KVTSqlInitialInstance(&inst_, db_.database.c_str(), server.c_str(), db_.user.c_str(),
                                    db_.password.c_str(), db_.port.c_str(), 1, b.type, 0, 30),
              0);
    sock_ = KVTSqlGetSocket(&inst_);
    ASSERT_NE(sock_, nullptr);
  }
  void TearDown() override {
    if (sock_ != nullptr) KVTSqlReleaseSocket(&inst_, sock_);
    KVTSqlFreeInstance(&inst_);
    direct_->Run("DROP TABLE IF EXISTS sqltest_tx");
  }

  int Execute(const std::string &statement) {
    const int result = KVTSqlExecuteQuery(&inst_, sock_, statement.c_str());
    KVTSqlFinishQuery(&inst_, sock_);
    return result;
  }

  // Kills the socket's connection from the second session.
  void Kill() {
    const std::string id = sqltest::SelectValue(&inst_, sock_, "SELECT CONNECTION_ID()");
    ASSERT_EQ(direct_->Run("KILL CONNECTION " + id), 0u);
  }

  std::string Counts() { return direct_->Value("SELECT GROUP_CONCAT(n ORDER BY id) FROM sqltest_tx"); }

  // begin opens the session's transaction (or its session without
  // autocommit), row 1 changes, the connection is killed, and the change of
  // row 2 finds it lost.
  void CutTransaction(const char *begin) {
    ASSERT_EQ(Execute(begin), 0);
    ASSERT_EQ(Execute("UPDATE sqltest_tx SET n = 1 WHERE id = 1"), 0);
    Kill();
    log_.Take();
    EXPECT_EQ(Execute("UPDATE sqltest_tx SET n = 1 WHERE id = 2"), -1);
  }

  sqltest::MariaDb db_;
  std::unique_ptr<sqltest::DirectClient> direct_;
  KVTSqlInstance inst_{};
  KVTSqlSocket *sock_ = nullptr;
  LogCapture log_;
};

TEST_P(SqlTransaction, LostTransactionFailsUntilRolledBack) {
  CutTransaction("START TRANSACTION");
  auto lines = log_.Take();
  EXPECT_TRUE(LogCapture::Has(lines, kLost));
  EXPECT_TRUE(LogCapture::Has(lines, "connected new DB handle #0"));  // connected again for what follows
  EXPECT_FALSE(LogCapture::Has(lines, "KVTSqlExecuteQuery : affected"));

  struct Step {
    const char *statement;
    int result;
    const char *line;
  };
  const Step later[] = {
      {"UPDATE sqltest_tx SET n = 1 WHERE id = 3", -1, "statement refused: the transaction was lost"},
      {"SELECT n FROM sqltest_tx", -1, "statement refused: the transaction was lost"},
      {"COMMIT", -1, "COMMIT refused: the transaction was lost with its connection"},
      {"UPDATE sqltest_tx SET n = 2 WHERE id = 3", 0, "KVTSqlExecuteQuery : affected [1] rows"},
  };
  for (const Step &s : later) {
    const int result = std::string(s.statement).starts_with("SELECT")
                           ? KVTSqlSelectQuery(&inst_, sock_, s.statement)
                           : Execute(s.statement);
    if (std::string(s.statement).starts_with("SELECT")) KVTSqlFinishSelectQuery(&inst_, sock_);
    EXPECT_EQ(result, s.result) << s.statement;
    EXPECT_TRUE(LogCapture::Has(log_.Take(), s.line)) << s.statement;
  }
  EXPECT_EQ(Counts(), "0,0,2");  // nothing of the lost transaction
}

TEST_P(SqlTransaction, RollbackEndsTheLossAndTheSocketGoesOn) {
  CutTransaction("BEGIN");
  EXPECT_EQ(Execute("ROLLBACK"), 0);
  EXPECT_EQ(Execute("UPDATE sqltest_tx SET n = 5 WHERE id = 2"), 0);
  EXPECT_EQ(Counts(), "0,5,0");
}

TEST_P(SqlTransaction, ReleaseForgetsTheLoss) {
  CutTransaction("START TRANSACTION");
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock_, nullptr);
  EXPECT_EQ(Execute("UPDATE sqltest_tx SET n = 7 WHERE id = 3"), 0);
  EXPECT_EQ(Counts(), "0,0,7");
}

// A select that finds the loss is not run again either.
TEST_P(SqlTransaction, SelectInsideALostTransactionFails) {
  ASSERT_EQ(Execute("START TRANSACTION"), 0);
  ASSERT_EQ(Execute("UPDATE sqltest_tx SET n = 1 WHERE id = 1"), 0);
  Kill();
  log_.Take();
  EXPECT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT n FROM sqltest_tx WHERE id = 1"), -1);
  KVTSqlFinishSelectQuery(&inst_, sock_);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), kLost));
}

// Outside a transaction, and after one that ended, a lost connection is
// reconnected and the statement retried once, as before.
TEST_P(SqlTransaction, OutsideATransactionTheStatementIsRetried) {
  ASSERT_EQ(Execute("START TRANSACTION"), 0);
  ASSERT_EQ(Execute("UPDATE sqltest_tx SET n = 1 WHERE id = 1"), 0);
  ASSERT_EQ(Execute("COMMIT"), 0);
  Kill();
  log_.Take();
  EXPECT_EQ(Execute("UPDATE sqltest_tx SET n = 1 WHERE id = 2"), 0);
  auto lines = log_.Take();
  EXPECT_FALSE(LogCapture::Has(lines, kLost));
  EXPECT_EQ(LogCapture::Count(lines, "attempting to connect"), 1);
  EXPECT_EQ(Counts(), "1,1,0");
}

std::string BackendName(const testing::TestParamInfo<Backend> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Backends, SqlTransaction, testing::ValuesIn(kBackends), BackendName);

// The MySQL backend knows its session: a session without autocommit holds
// its changes as a transaction does, though no statement began one.
using SqlTransactionMysql = SqlTransaction;

TEST_P(SqlTransactionMysql, SessionWithoutAutocommitIsNotRetriedEither) {
  CutTransaction("SET autocommit = 0");
  EXPECT_TRUE(LogCapture::Has(log_.Take(), kLost));
  EXPECT_EQ(Counts(), "0,0,0");
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlTransactionMysql, testing::Values(kBackends[0]), BackendName);

}  // namespace

// What opens, ends or leaves alone a transaction: keywords in any case after
// any white space, each a whole word, read as ASCII whatever the locale.
TEST(SqlTransactionStep, KeywordsAreWholeAsciiWords) {
  const std::pair<const char *, KVTSqlTransactionStep> kCases[] = {
      {"START TRANSACTION", KVTSqlTransactionStep::Begin},
      {"  start\n\ttransaction read write", KVTSqlTransactionStep::Begin},
      {"begin", KVTSqlTransactionStep::Begin},
      {"Begin;", KVTSqlTransactionStep::Begin},
      {"commit", KVTSqlTransactionStep::Commit},
      {"rollback", KVTSqlTransactionStep::Rollback},
      {"rollback to savepoint a", KVTSqlTransactionStep::None},
      {"begin_work()", KVTSqlTransactionStep::None},
      {"beginx", KVTSqlTransactionStep::None},
      {"b\xddgin", KVTSqlTransactionStep::None},     // a Turkish capital dotted I is no 'I'
      {"commit\xe9", KVTSqlTransactionStep::Commit},  // a byte beyond ASCII ends the word
      {"select 1", KVTSqlTransactionStep::None},
      {"", KVTSqlTransactionStep::None},
  };
  for (const auto &[statement, step] : kCases)
    EXPECT_EQ(KVTSqlTransactionStepOf(statement), step) << '"' << statement << '"';
}
