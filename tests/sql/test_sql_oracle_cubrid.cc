// What the Oracle and CUBRID backends do alike through the generic layer,
// over the client stand-ins: the pool, commits, reconnect-once on a lost
// connection, refused logins and secrets in log lines.
#include "KVTSql.h"
#include "SqlStandinDb.h"

#include <cas_cci.h>
#include <cci_switches.h>
#include <oci_switches.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <ostream>
#include <string>
#include <thread>

using sqltest::LogCapture;
using sqltest::Rows;

namespace {

struct Backend {
  const char *type;
  void (*lose)(int count);  // the next count executions find the connection lost
  void (*refuse_logon)();   // the next connect is refused
  const char *refused_line;
  const char *query_line;   // what the backend logs before each statement
};

// gtest calls this to print the parameter, so a failure names the backend type rather than dumping
// the struct's bytes.
void PrintTo(const Backend &backend, std::ostream *out) { *out << backend.type; }

// Error 3113 is one of the lost-connection numbers that the Oracle backend reconnects on, and the
// refused logon uses 1017, whose text appears in refused_line.
const Backend kOracle{
    "oracle",
    [](int count) { oci_switch_fail("execute", 3113, count); },
    [] { oci_switch_fail("logon", 1017, 1); },
    ": [ERROR] oracle: oracle logon failed - ORA-01017",
    ": [DEBUG] oracle: query[",
};
const Backend kCubrid{
    "cubrid",
    [](int count) { cci_switch_fail("execute", CAS_ER_COMMUNICATION, count); },
    [] { cci_switch_fail("connect", CCI_ER_LOGIN, 1); },
    ": [ERROR] cubrid: connection failed - -165: Incorrect or missing password",
    ": [DEBUG] cubrid: query[",
};

// Unlike SqlOracle, SetUp only creates table t and opens no pool, so each test calls Open with the
// socket count and options it needs.
class SqlOracleCubrid : public sqltest::StandinFixture, public testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override { db_.Run("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))"); }

  const char *type() const { return GetParam().type; }
  // Builds the generic layer's log text; for example, type "cubrid" and "x" give "sql (cubrid):
  // x".
  std::string Line(const std::string &text) const { return std::string("sql (") + type() + "): " + text; }
  std::string Count() { return db_.Value("SELECT COUNT(*) FROM t"); }
};

// Polls every 50 ms until the wall clock is strictly past connect_after; with connect_after at
// 100, it returns once time() reads 101.
void WaitOutReconnectDelay(const KVTSqlInstance &inst) {
  while (static_cast<int64_t>(std::time(nullptr)) <= inst.connect_after)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_P(SqlOracleCubrid, ListRunsDownAndReservationsCycle) {
  ASSERT_EQ(Open(type(), 3), 0);
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  std::vector<int> ids;
  for (KVTSqlSocket *s = inst_.sockets; s != nullptr; s = s->next) ids.push_back(static_cast<int>(s->id));
  // New sockets are linked at the head of the list, so the list runs from the highest id down to
  // 0.
  EXPECT_EQ(ids, (std::vector<int>{2, 1, 0}));
  // The first reservation (by Open) took 2; the next ones go on from there.
  std::vector<int> taken;
  for (int i = 0; i < 4; ++i) {
    KVTSqlSocket *s = KVTSqlGetSocket(&inst_);
    ASSERT_NE(s, nullptr);
    taken.push_back(static_cast<int>(s->id));
    KVTSqlReleaseSocket(&inst_, s);
  }
  // Reservations go round the list from where the last one stopped and wrap to the head, so four
  // reservations after 2 yield 1, 0, 2, 1.
  EXPECT_EQ(taken, (std::vector<int>{1, 0, 2, 1}));
}

TEST_P(SqlOracleCubrid, HeldSocketIsPassedOver) {
  ASSERT_EQ(Open(type(), 1), 0);
  log_.Take();
  // The pool's only socket is still held by Open, so the reservation returns nullptr and logs the
  // message rather than waiting.
  EXPECT_EQ(KVTSqlGetSocket(&inst_), nullptr);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), Line("there are no DB handles to use! skipped 0, tried to connect 0")));
}

// What the NAS checker does: keep a select open on one socket while another
// socket of the pool runs statements.
TEST_P(SqlOracleCubrid, StatementsRunBesideAnOpenSelect) {
  db_.Run("INSERT INTO t VALUES (1, 'one'); INSERT INTO t VALUES (2, 'two')");
  ASSERT_EQ(Open(type(), 2), 0);
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id, name FROM t ORDER BY id"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  EXPECT_STREQ(sock_->row[1], "one");
  // This call reserves a socket of its own, which with a pool of two is the other one; the cursor
  // of the open select must still deliver row 2 afterwards.
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "UPDATE t SET name = 'uno' WHERE id = 1"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  ASSERT_NE(sock_->row, nullptr);
  EXPECT_STREQ(sock_->row[1], "two");
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  EXPECT_EQ(sock_->row, nullptr);
  EXPECT_EQ(KVTSqlFinishSelectQuery(&inst_, sock_), 0);
  EXPECT_EQ(db_.Value("SELECT name FROM t WHERE id = 1"), "uno");
}

// Committed before the statement answers, not only at its finish.
TEST_P(SqlOracleCubrid, StatementIsCommittedBeforeItAnswers) {
  ASSERT_EQ(Open(type()), 0);
  ASSERT_EQ(KVTSqlExecuteQuery(&inst_, sock_, "INSERT INTO t VALUES (1, 'one')"), 0);
  // The count is read before KVTSqlFinishQuery, so a commit deferred to the finish would show 0
  // here.
  EXPECT_EQ(Count(), "1");
  EXPECT_EQ(KVTSqlAffectedRows(&inst_, sock_), 1u);
  EXPECT_EQ(KVTSqlFinishQuery(&inst_, sock_), 0);
  db_.Run("INSERT INTO t VALUES (2, 'two'); INSERT INTO t VALUES (3, 'three')");
  ASSERT_EQ(KVTSqlExecuteQuery(&inst_, sock_, "UPDATE t SET name = 'x' WHERE id > 1"), 0);
  // Rows 2 and 3 match id > 1, so the count is 2.
  EXPECT_EQ(KVTSqlAffectedRows(&inst_, sock_), 2u);
  EXPECT_EQ(KVTSqlFinishQuery(&inst_, sock_), 0);
}

// A lost connection is closed, connected anew and the operation retried once.
TEST_P(SqlOracleCubrid, LostConnectionIsReconnectedOnce) {
  ASSERT_EQ(Open(type(), 2), 0);
  log_.Take();

  // With one failure injected, the first attempt fails and the retry after the reconnect succeeds;
  // exactly one reconnect line names this socket's id.
  GetParam().lose(1);
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, "INSERT INTO t VALUES (1, 'one')"), 0);
  KVTSqlFinishQuery(&inst_, sock_);
  auto lines = log_.Take();
  EXPECT_EQ(LogCapture::Count(lines, Line("connected new DB handle #" + std::to_string(sock_->id))), 1);
  EXPECT_EQ(Count(), "1");

  GetParam().lose(1);
  EXPECT_EQ(Select("SELECT name FROM t"), (Rows{{"one"}}));

  GetParam().lose(1);
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "INSERT INTO t VALUES (2, 'two')"), 0);
  EXPECT_EQ(Count(), "2");
  // The select and the reserving execute each met one injected loss, which gives two reconnect
  // lines.
  EXPECT_EQ(LogCapture::Count(log_.Take(), "connected new DB handle #"), 2);
}

TEST_P(SqlOracleCubrid, SecondLostConnectionFails) {
  ASSERT_EQ(Open(type()), 0);
  // Two failures defeat both the first attempt and the single retry, so the insert never lands and
  // the count stays 0.
  GetParam().lose(2);
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, "INSERT INTO t VALUES (1, 'one')"), -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] " + Line("failed after re-connect")));
  EXPECT_EQ(Count(), "0");
  // The reconnect itself worked: the socket goes on.
  EXPECT_EQ(sock_->state, KVT_SQL_SOCKET_CONNECTED);
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'one')"), 0);
  EXPECT_EQ(Count(), "1");
}

TEST_P(SqlOracleCubrid, RefusedLoginFailsWithoutShowingThePassword) {
  const int blocks = sqltest::TrackedBlocks();
  GetParam().refuse_logon();
  EXPECT_EQ(Open(type(), 2), -1);
  const auto lines = log_.Take();
  EXPECT_TRUE(LogCapture::Has(lines, GetParam().refused_line));
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] " + Line("failed to connect DB handle #0")));
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] " + Line("failed to connect to SQL server")));
  // Only one connect is attempted even though two sockets were asked for, so the pool gives up
  // after the first refusal and leaves no tracked blocks behind.
  EXPECT_EQ(LogCapture::Count(lines, "attempting to connect"), 1);
  EXPECT_FALSE(LogCapture::Has(lines, kPassword));
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks);
}

TEST_P(SqlOracleCubrid, MissingDatabaseCostsOneConnectAttempt) {
  const std::string missing = db_.path() + ".missing";
  // Three sockets are requested, yet the missing database must show up as exactly one logged
  // attempt.
  EXPECT_EQ(Open(type(), 3, 0, missing), -1);
  const auto lines = log_.Take();
  EXPECT_EQ(LogCapture::Count(lines, "attempting to connect"), 1);
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] " + Line("failed to connect to SQL server")));
}

// A refused reconnect leaves the socket unconnected; a reservation after the
// delay connects it again.
TEST_P(SqlOracleCubrid, FailedReconnectIsRepairedByALaterReservation) {
  ASSERT_EQ(Open(type(), 1, 0, "", 1), 0);
  GetParam().lose(1);
  GetParam().refuse_logon();
  // The injected loss forces a reconnect, and the refused logon makes that reconnect fail; the
  // socket is left unconnected instead of half open.
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, "INSERT INTO t VALUES (1, 'one')"), -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] " + Line("reconnect failed, database down?")));
  EXPECT_EQ(sock_->state, KVT_SQL_SOCKET_UNCONNECTED);
  // The socket is released before the wait so that the later reservation can take it again and
  // reconnect it.
  KVTSqlReleaseSocket(&inst_, sock_);
  WaitOutReconnectDelay(inst_);
  sock_ = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock_, nullptr);
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, 'one')"), 0);
  EXPECT_EQ(Count(), "1");
}

TEST_P(SqlOracleCubrid, ReconnectsAndOpenSelectsDoNotLeak) {
  const int blocks = sqltest::TrackedBlocks();
  db_.Run("INSERT INTO t VALUES (1, 'one')");
  ASSERT_EQ(Open(type(), 2), 0);
  // Five lose-and-reconnect cycles; any handle or column buffer not freed per cycle would show in
  // the final block count.
  for (int i = 0; i < 5; ++i) {
    GetParam().lose(1);
    ASSERT_EQ(Exec("UPDATE t SET name = 'x'"), 0);
  }
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id, name FROM t"), 0);
  ASSERT_EQ(KVTSqlFetchRow(&inst_, sock_), 0);
  // A select that was never finished is freed by the next statement ...
  ASSERT_EQ(Exec("UPDATE t SET name = 'y'"), 0);
  // ... and by the pool's end.
  ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock_, "SELECT id, name FROM t"), 0);
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  KVTSqlFreeInstance(&inst_);
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks);
}

TEST_P(SqlOracleCubrid, LoggedStatementsHideSecrets) {
  ASSERT_EQ(Open(type(), 1, 1), 0);
  const std::string secret = kPassword;
  log_.Take();
  ASSERT_EQ(Exec("INSERT INTO t VALUES (1, '" + secret + "')"), 0);
  // A failing statement quotes it in the backend's error lines too.
  EXPECT_EQ(Exec("INSERT INTO t VALUES (1, '" + secret + "')"), -1);
  const auto lines = log_.Take();
  // The mask keeps the secret's length, one '*' for each character.
  const std::string masked(secret.size(), '*');
  EXPECT_TRUE(LogCapture::Has(lines, std::string(GetParam().query_line) + "INSERT INTO t VALUES (1, '" + masked + "')]"));
  EXPECT_FALSE(LogCapture::Has(lines, secret));
  // Only the log is masked: the stored value is the real secret.
  EXPECT_EQ(db_.Value("SELECT name FROM t"), secret);
}

// The name generator gives each instance a readable suffix, Oracle or Cubrid, in the test names.
INSTANTIATE_TEST_SUITE_P(Backends, SqlOracleCubrid, testing::Values(kOracle, kCubrid),
                         [](const testing::TestParamInfo<Backend> &info) {
                           return std::string(info.param.type) == "oracle" ? "Oracle" : "Cubrid";
                         });

}  // namespace
