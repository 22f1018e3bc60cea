// The generic layer: type choice, pool building, reservation, reconnect-once,
// the start-up pool check and secrets in log lines.
#include "KVTBaseString.h"
#include "KVTSql.h"
#include "KVTSqlBackend.h"
#include "SqlTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

using sqltest::LogCapture;

namespace {

// A TCP port on 127.0.0.1 where nothing listens.
std::string DeadPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return std::to_string(ntohs(addr.sin_port));
}

// Waits until a reservation may connect again (now > connect_after).
void WaitOutReconnectDelay(const KVTSqlInstance &inst) {
  // The loop polls every 50 ms while the current second is not yet past connect_after, so a
  // connect_after of 100 keeps it waiting through second 100 and it returns at 101.
  while (static_cast<int64_t>(std::time(nullptr)) <= inst.connect_after)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// One lookup case: the type text, whether KVTSqlTypeLookup must find a row for it, and the kind
// that row must carry (None where no row is expected).
struct TypeCase {
  const char *type;
  bool known;
  KVTSqlKind kind;
};

TEST(SqlType, ChosenByLeadingWordCaseInsensitively) {
  // The table pins down the matching. Extra characters after a known word still match ("mysql5",
  // "Oracle11g"). A shorter prefix does not ("mys"). Case is ignored, and MARIADB shares the Mysql
  // kind. ALTIBASE gets the Stub kind. "odbc" alone is unknown, though "unixODBC" is known.
  const TypeCase cases[] = {
      {"MySQL", true, KVTSqlKind::Mysql},       {"MARIADB", true, KVTSqlKind::Mysql},
      {"mysql5", true, KVTSqlKind::Mysql},      {"mys", false, KVTSqlKind::None},
      {"Oracle11g", true, KVTSqlKind::Oracle},  {"cubrid", true, KVTSqlKind::Cubrid},
      {"ALTIBASE", true, KVTSqlKind::Stub},     {"unixODBC", true, KVTSqlKind::UnixOdbc},
      {"postgres", false, KVTSqlKind::None},    {"", false, KVTSqlKind::None},
      {"odbc", false, KVTSqlKind::None},
  };
  for (const TypeCase &c : cases) {
    const KVTSqlTypeRow *row = KVTSqlTypeLookup(c.type);
    // Streaming c.type names the failing entry, and the ASSERT stops the loop at the first entry
    // whose presence is wrong.
    ASSERT_EQ(row != nullptr, c.known) << c.type;
    if (row != nullptr) {
      EXPECT_EQ(row->kind, c.kind) << c.type;
    }
  }
}

TEST(SqlType, UnknownTypeFailsEveryOperation) {
  LogCapture log;
  KVTSqlInstance inst;
  // With an unknown type, initialisation answers -1, logs the type it refused and builds no socket
  // list. The trailing 30 is the reconnect delay, as the fixture's Init passes it.
  EXPECT_EQ(KVTSqlInitialInstance(&inst, "db", "127.0.0.1", "u", "p", "1", 2, "postgres", 0, 30), -1);
  auto lines = log.Take();
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] sql: unknown database type[postgres]"));
  EXPECT_EQ(inst.sockets, nullptr);

  // A zero-initialised socket that was never connected. Every call below must refuse it because
  // the instance has no usable type, not because of the socket.
  KVTSqlSocket sock{};
  EXPECT_EQ(KVTSqlSelectQuery(&inst, &sock, "select 1"), -1);
  EXPECT_EQ(KVTSqlExecuteQuery(&inst, &sock, "select 1"), -1);
  EXPECT_EQ(KVTSqlFetchRow(&inst, &sock), -1);
  EXPECT_EQ(KVTSqlNumFields(&inst, &sock), -1);
  EXPECT_EQ(KVTSqlNumRows(&inst, &sock), -1);
  EXPECT_EQ(static_cast<int>(KVTSqlAffectedRows(&inst, &sock)), -1);
  EXPECT_EQ(KVTSqlFinishQuery(&inst, &sock), -1);
  EXPECT_STREQ(KVTSqlError(&inst, &sock), "unknown database");
  // The log was emptied after initialisation, so all 8 lines come from the calls above: seven that
  // answer -1 and KVTSqlError, each logging the unknown type once.
  EXPECT_EQ(LogCapture::Count(log.Take(), "sql: unknown database type[postgres]"), 8);
}

TEST(SqlType, StubTypeConnectsWithoutDatabaseAndNeverFetches) {
  LogCapture log;
  KVTSqlInstance inst;
  // The host "nowhere" would never resolve, yet the stub type answers 0 and logs a connected
  // handle. No database is contacted for this type.
  ASSERT_EQ(KVTSqlInitialInstance(&inst, "db", "nowhere", "u", "p", "1", 1, "altibase", 0, 30), 0);
  EXPECT_TRUE(LogCapture::Has(log.Take(), "sql (altibase): connected new DB handle #0"));
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst);
  ASSERT_NE(sock, nullptr);
  EXPECT_EQ(KVTSqlSelectQuery(&inst, sock, "select 1"), 0);
  EXPECT_EQ(KVTSqlNumFields(&inst, sock), 0);
  // Fetching on the stub fails, and the failure goes through the reconnect-once path, which is why
  // the "failed after re-connect" error appears.
  EXPECT_EQ(KVTSqlFetchRow(&inst, sock), -1);
  EXPECT_TRUE(LogCapture::Has(log.Take(), ": [ERROR] sql (altibase): failed after re-connect"));
  EXPECT_EQ(KVTSqlExecuteQuery(&inst, sock, "update t set a = 1"), 0);
  EXPECT_EQ(KVTSqlAffectedRows(&inst, sock), 0u);
  EXPECT_STREQ(KVTSqlError(&inst, sock), "");
  EXPECT_EQ(KVTSqlReleaseSocket(&inst, sock), 0);
  // Freeing must reset both the list head and last_used, the pointer that reservations continue
  // from.
  KVTSqlFreeInstance(&inst);
  EXPECT_EQ(inst.sockets, nullptr);
  EXPECT_EQ(inst.last_used, nullptr);
}

TEST(SqlPool, NoSocketsMeansNoConnectAttempt) {
  LogCapture log;
  KVTSqlInstance inst;
  // A pool of zero sockets fails with the generic connect error before any "attempting to connect"
  // line is written.
  EXPECT_EQ(KVTSqlInitialInstance(&inst, "db", "127.0.0.1", "u", "p", "1", 0, "mysql", 0, 30), -1);
  auto lines = log.Take();
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] sql (mysql): failed to connect to SQL server"));
  EXPECT_FALSE(LogCapture::Has(lines, "attempting to connect"));
}

TEST(SqlPool, DatabaseDownCostsOneConnectAttempt) {
  LogCapture log;
  const int blocks = sqltest::TrackedBlocks();
  KVTSqlInstance inst;
  // Three sockets are asked for, but only handle #0 is attempted. The first failure ends the
  // build, then all three socket records are closed and the list is left null.
  EXPECT_EQ(KVTSqlInitialInstance(&inst, "kvtdb", "127.0.0.1", "kvt", "kvtpass", DeadPort().c_str(), 3,
                                  "mysql", 0, 30),
            -1);
  auto lines = log.Take();
  EXPECT_EQ(LogCapture::Count(lines, "sql: attempting to connect"), 1);
  EXPECT_TRUE(LogCapture::Has(lines, "sql: attempting to connect mysql #0"));
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] sql (mysql): failed to connect DB handle #0"));
  EXPECT_TRUE(LogCapture::Has(lines, ": [ERROR] sql (mysql): failed to connect to SQL server"));
  EXPECT_EQ(LogCapture::Count(lines, "sql (mysql): closing sqlsocket"), 3);
  EXPECT_EQ(inst.sockets, nullptr);
  // TrackedBlocks counts the blocks the support code tracks. An equal count after the failure
  // means the failed build gave back everything it took.
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks) << "the failed pool left tracked blocks behind";
}

TEST(SqlPool, OverlongSettingIsRefusedWithoutShowingIt) {
  LogCapture log;
  // Sixty-four characters, one more than the 63 the error line allows.
  const std::string password(64, 'x');
  KVTSqlInstance inst;
  EXPECT_EQ(KVTSqlInitialInstance(&inst, "kvtdb", "127.0.0.1", "kvt", password.c_str(), "3306", 1, "mysql", 0, 30),
            -1);
  auto lines = log.Take();
  EXPECT_TRUE(LogCapture::Has(lines, "sql (mysql): database setting password is longer than 63 characters"));
  // The refusal names the setting but never echoes its value, and no connect attempt follows. A
  // null password gets its own "missing" message.
  EXPECT_FALSE(LogCapture::Has(lines, password));
  EXPECT_FALSE(LogCapture::Has(lines, "attempting to connect"));
  EXPECT_EQ(KVTSqlInitialInstance(&inst, "kvtdb", "127.0.0.1", "kvt", nullptr, "3306", 1, "mysql", 0, 30), -1);
  EXPECT_TRUE(LogCapture::Has(log.Take(), "sql (mysql): database setting password is missing"));
}

TEST(SqlPool, CheckPoolSizeRefusesTooSmallPools) {
  struct Case {
    int configured, minimum, result;
  };
  // Each case is configured, minimum and expected result. Equal sizes pass ({2, 2, 0}), and
  // anything below the minimum answers -1.
  const Case cases[] = {{2, 2, 0}, {5, 2, 0}, {1, 2, -1}, {0, 1, -1}, {2, 3, -1}};
  for (const Case &c : cases) {
    LogCapture log;
    EXPECT_EQ(KVTSqlCheckPoolSize("t_db_connect_pool_no", c.configured, c.minimum), c.result);
    const std::string line = "KVTSqlCheckPoolSize: t_db_connect_pool_no[" + std::to_string(c.configured) +
                             "] is below the " + std::to_string(c.minimum) + " sockets this program needs";
    // The refusal line must appear exactly when the result is nonzero, so a passing size logs
    // nothing.
    EXPECT_EQ(LogCapture::Has(log.Take(), line), c.result != 0) << line;
  }
}

// A pool on the test MariaDB, with a direct client beside it for KILL.
class SqlPoolMariaDb : public testing::Test {
 protected:
  // The settings come from the environment. The direct client is a separate session beside the
  // pool, used to KILL pool connections and to read table values.
  void SetUp() override {
    db_ = sqltest::MariaDb::FromEnv();
    direct_ = std::make_unique<sqltest::DirectClient>(db_);
  }
  // Tests that free the pool and call Init again depend on this to free the second pool.
  void TearDown() override { KVTSqlFreeInstance(&inst_); }

  int Init(int sockets, int reconnect_time = 30, const char *type = "mysql") {
    return KVTSqlInitialInstance(&inst_, db_.database.c_str(), db_.host.c_str(), db_.user.c_str(),
                                 db_.password.c_str(), db_.port.c_str(), sockets, type, 0, reconnect_time);
  }

  // Kills the socket's server connection from the direct client.
  void KillConnection(KVTSqlSocket *sock) {
    // The id is read through the pool socket itself, so it names that socket's own server
    // connection and not the direct client's.
    const std::string id = sqltest::SelectValue(&inst_, sock, "SELECT CONNECTION_ID()");
    ASSERT_EQ(direct_->Run("KILL " + id), 0u);
  }

  sqltest::MariaDb db_;
  std::unique_ptr<sqltest::DirectClient> direct_;
  KVTSqlInstance inst_{};
  LogCapture log_;
};

TEST_F(SqlPoolMariaDb, ListRunsDownAndReservationsCycle) {
  ASSERT_EQ(Init(3), 0);
  std::vector<int> listed;
  // The list is walked from its head through next.
  for (KVTSqlSocket *s = inst_.sockets; s != nullptr; s = s->next) listed.push_back(static_cast<int>(s->id));
  // Sockets are added at the head, so the list runs from the newest id down to 0.
  EXPECT_EQ(listed, (std::vector<int>{2, 1, 0}));
  std::vector<int> taken;
  for (int i = 0; i < 4; ++i) {
    KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
    ASSERT_NE(sock, nullptr);
    taken.push_back(static_cast<int>(sock->id));
    KVTSqlReleaseSocket(&inst_, sock);
  }
  // Each reservation starts after the socket taken last and wraps to the head: 2, 1, 0, then 2
  // again, even though every socket was released in between.
  EXPECT_EQ(taken, (std::vector<int>{2, 1, 0, 2}));
}

TEST_F(SqlPoolMariaDb, HeldSocketIsPassedOver) {
  ASSERT_EQ(Init(1), 0);
  KVTSqlSocket *held = KVTSqlGetSocket(&inst_);
  ASSERT_NE(held, nullptr);
  log_.Take();
  // With the only socket held, the walk finds nothing. Its INFO line counts neither a skip nor a
  // connect attempt, so a held socket is passed over without being counted.
  EXPECT_EQ(KVTSqlGetSocket(&inst_), nullptr);
  EXPECT_TRUE(LogCapture::Has(log_.Take(),
                              ": [INFO] sql (mysql): there are no DB handles to use! skipped 0, tried to connect 0"));
  KVTSqlReleaseSocket(&inst_, held);

  KVTSqlFreeInstance(&inst_);
  // In a pool of two, two reservations get different sockets and a third gets none until one is
  // released.
  ASSERT_EQ(Init(2), 0);
  held = KVTSqlGetSocket(&inst_);
  KVTSqlSocket *other = KVTSqlGetSocket(&inst_);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, held);
  EXPECT_EQ(KVTSqlGetSocket(&inst_), nullptr);
  KVTSqlReleaseSocket(&inst_, other);
  KVTSqlReleaseSocket(&inst_, held);
}

TEST_F(SqlPoolMariaDb, EmptyStatementTouchesNothing) {
  ASSERT_EQ(Init(1), 0);
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock, nullptr);
  log_.Take();
  // An empty or null statement answers -1 before anything is logged or sent, and that holds for
  // the reserve-and-run call too.
  EXPECT_EQ(KVTSqlSelectQuery(&inst_, sock, ""), -1);
  EXPECT_EQ(KVTSqlSelectQuery(&inst_, sock, nullptr), -1);
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock, ""), -1);
  EXPECT_TRUE(log_.Take().empty());
  KVTSqlReleaseSocket(&inst_, sock);
  log_.Take();
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, ""), -1);
  EXPECT_TRUE(log_.Take().empty());
}

TEST_F(SqlPoolMariaDb, LostConnectionIsReconnectedOnceForEachOperation) {
  ASSERT_EQ(Init(1), 0);
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock, nullptr);

  // After the server kills the connection, the next select is expected to succeed: the loss is
  // seen (MySQL error 2013, mapped to SQL_DOWN), handle #0 is connected once more and the query is
  // run again.
  KillConnection(sock);
  log_.Take();
  EXPECT_EQ(KVTSqlSelectQuery(&inst_, sock, "SELECT 7"), 0);
  EXPECT_EQ(KVTSqlFetchRow(&inst_, sock), 0);
  ASSERT_NE(sock->row, nullptr);
  EXPECT_STREQ(sock->row[0], "7");
  KVTSqlFinishSelectQuery(&inst_, sock);
  auto lines = log_.Take();
  EXPECT_EQ(LogCapture::Count(lines, "sql: attempting to connect mysql #0"), 1);
  EXPECT_TRUE(LogCapture::Has(lines, "mysql: mysql check_error[2013], returning SQL_DOWN"));

  KillConnection(sock);
  log_.Take();
  // Execute follows the same path: exactly one reconnect, then the statement runs and logs its
  // affected-row count.
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock, "DO 1"), 0);
  KVTSqlFinishQuery(&inst_, sock);
  lines = log_.Take();
  EXPECT_EQ(LogCapture::Count(lines, "sql: attempting to connect mysql #0"), 1);
  EXPECT_TRUE(LogCapture::Has(lines, "KVTSqlExecuteQuery : affected [0] rows"));
  KVTSqlReleaseSocket(&inst_, sock);

  // The socket is reserved only to learn its connection id. It is killed after being released, so
  // the reconnect must happen inside KVTSqlGetSocketExecuteQuery's own reservation.
  sock = KVTSqlGetSocket(&inst_);
  KillConnection(sock);
  KVTSqlReleaseSocket(&inst_, sock);
  log_.Take();
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "DO 1"), 0);
  EXPECT_EQ(LogCapture::Count(log_.Take(), "sql: attempting to connect mysql #0"), 1);
}

TEST_F(SqlPoolMariaDb, SecondLostConnectionFails) {
  ASSERT_EQ(Init(1), 0);
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock, nullptr);
  KillConnection(sock);
  // The retry runs on the new connection and fails there: the answer is -1.
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock, "SELEC 1"), -1);
  // This line shows the failure came from the retry on the new connection, not from the first
  // attempt.
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] sql (mysql): failed after re-connect"));
  KVTSqlReleaseSocket(&inst_, sock);
}

TEST_F(SqlPoolMariaDb, UnconnectedSocketWaitsOutTheDelay) {
  // A reconnect delay of 2 seconds keeps the waits below short. The first reservation gets socket
  // 1, the list head.
  ASSERT_EQ(Init(2, 2), 0);
  // The working port is kept so it can be put back. Pointing inst_.port at a dead port makes every
  // later connect attempt fail.
  const std::string port = inst_.port;
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);  // socket 1
  ASSERT_EQ(sock->id, 1u);
  KillConnection(sock);
  KVTBaseStringNCpy(inst_.port, DeadPort().c_str(), sizeof inst_.port);
  EXPECT_EQ(KVTSqlSelectQuery(&inst_, sock, "SELECT 1"), -1);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), ": [ERROR] sql (mysql): reconnect failed, database down?"));
  // A failed reconnect leaves the socket marked unconnected and sets connect_after, which starts
  // the delay.
  EXPECT_EQ(sock->state, KVT_SQL_SOCKET_UNCONNECTED);
  KVTSqlReleaseSocket(&inst_, sock);

  // Within the delay socket 1 is skipped, not tried.
  KVTSqlReleaseSocket(&inst_, KVTSqlGetSocket(&inst_));  // socket 0; the next walk starts at 1
  log_.Take();
  sock = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock, nullptr);
  EXPECT_EQ(sock->id, 0u);
  auto lines = log_.Take();
  // Socket 1 is unlocked but unconnected and still inside the delay, so the walk skips it, counts
  // the skip and moves on to socket 0.
  EXPECT_TRUE(LogCapture::Has(lines, "sql (mysql): ignoring unconnected handle 1.."));
  EXPECT_TRUE(LogCapture::Has(
      lines, "sql (mysql): got socket 0 after skipping 1 unconnected handles, tried to reconnect 0 though"));
  KVTSqlReleaseSocket(&inst_, sock);

  // After the delay it is tried once; the failure starts the delay again.
  WaitOutReconnectDelay(inst_);
  sock = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock, nullptr);
  EXPECT_EQ(sock->id, 0u);
  lines = log_.Take();
  EXPECT_TRUE(LogCapture::Has(lines, "sql (mysql): trying to (re)connect unconnected handle 1.."));
  EXPECT_TRUE(LogCapture::Has(
      lines, "sql (mysql): got socket 0 after skipping 0 unconnected handles, tried to reconnect 1 though"));
  // The failed retry pushed connect_after past the present, so the delay has begun again.
  EXPECT_GT(inst_.connect_after, static_cast<int64_t>(std::time(nullptr)));
  KVTSqlReleaseSocket(&inst_, sock);

  // With the database back, the first reservation after the delay takes it.
  KVTBaseStringNCpy(inst_.port, port.c_str(), sizeof inst_.port);
  WaitOutReconnectDelay(inst_);
  sock = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock, nullptr);
  // The walk starts after socket 0 and reaches 1 first. With the port restored, the reconnect
  // succeeds and socket 1 is handed out.
  EXPECT_EQ(sock->id, 1u);
  EXPECT_TRUE(LogCapture::Has(
      log_.Take(), "sql (mysql): got socket 1 after skipping 0 unconnected handles, tried to reconnect 1 though"));
  EXPECT_EQ(sqltest::SelectValue(&inst_, sock, "SELECT 5"), "5");
  KVTSqlReleaseSocket(&inst_, sock);
}

// Whatever the path, the one socket of the pool is free afterwards.
TEST_F(SqlPoolMariaDb, GetSocketExecuteQueryGivesTheSocketBackOnEveryPath) {
  // A reconnect delay of 1 second keeps the final wait short.
  ASSERT_EQ(Init(1, 1), 0);
  // Reserving and releasing the pool's only socket succeeds only if no path left it held.
  auto socket_is_free = [&] {
    KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
    if (sock == nullptr) return false;
    KVTSqlReleaseSocket(&inst_, sock);
    return true;
  };
  // The socket is reserved just to kill its connection, then released, so the next call meets the
  // loss itself.
  auto kill_pool_socket = [&] {
    KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
    KillConnection(sock);
    KVTSqlReleaseSocket(&inst_, sock);
  };

  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "DO 1"), 0);
  EXPECT_TRUE(socket_is_free());

  // A statement the server rejects must still give the socket back.
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "SELEC 1"), -1);
  EXPECT_TRUE(socket_is_free());

  kill_pool_socket();
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "SELEC 1"), -1);  // lost, reconnected, retry fails
  EXPECT_TRUE(LogCapture::Has(log_.Take(), "sql (mysql): failed after re-connect"));
  EXPECT_TRUE(socket_is_free());

  kill_pool_socket();
  const std::string port = inst_.port;
  KVTBaseStringNCpy(inst_.port, DeadPort().c_str(), sizeof inst_.port);
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "DO 1"), -1);  // lost, reconnect fails
  EXPECT_TRUE(LogCapture::Has(log_.Take(), "sql (mysql): reconnect failed, database down?"));
  // Unlocked but unconnected: the walk counts it as skipped (a held one is not counted).
  EXPECT_EQ(KVTSqlGetSocket(&inst_), nullptr);
  EXPECT_TRUE(LogCapture::Has(log_.Take(), "there are no DB handles to use! skipped 1, tried to connect 0"));
  KVTBaseStringNCpy(inst_.port, port.c_str(), sizeof inst_.port);
  // The failed reconnect set a delay. Until it passes the socket is skipped, so socket_is_free
  // would fail even with the port restored.
  WaitOutReconnectDelay(inst_);
  EXPECT_TRUE(socket_is_free());
}

// A reconnect reuses the socket's connection record and closes what it held:
// the tracked blocks stay as they are (and a sanitizer build sees no leak).
TEST_F(SqlPoolMariaDb, ReconnectDoesNotLeak) {
  ASSERT_EQ(Init(1), 0);
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock, nullptr);
  const int blocks = sqltest::TrackedBlocks();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock, "SELECT CONNECTION_ID()"), 0);  // left unfinished
    ASSERT_EQ(KVTSqlFetchRow(&inst_, sock), 0);
    // The kill arrives while the select's result is still open. The next select finds the loss and
    // reconnects, and the block count shows the old connection record was closed and reused each
    // time.
    ASSERT_EQ(direct_->Run(std::string("KILL ") + sock->row[0]), 0u);
    ASSERT_EQ(KVTSqlSelectQuery(&inst_, sock, "SELECT 1"), 0);
    KVTSqlFinishSelectQuery(&inst_, sock);
  }
  EXPECT_EQ(sqltest::TrackedBlocks(), blocks);
  KVTSqlReleaseSocket(&inst_, sock);
}

TEST_F(SqlPoolMariaDb, LoggedStatementsAndErrorsHideSecrets) {
  ASSERT_EQ(KVTSqlInitialInstance(&inst_, db_.database.c_str(), db_.host.c_str(), db_.user.c_str(),
                                  db_.password.c_str(), db_.port.c_str(), 1, "mysql", 1, 30),
            0);
  // The list ends with nullptr, and the instance keeps the pointer to it. The stars match the
  // length of what they cover: 11 for "s3cret-seed" and 7 for "kvtpass", which is masked though it
  // is not in this list.
  const char *secrets[] = {"s3cret-seed", nullptr};
  inst_.log_secrets = secrets;
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
  ASSERT_NE(sock, nullptr);
  log_.Take();
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock, "DO 's3cret-seed', 'kvtpass'"), 0);
  KVTSqlFinishQuery(&inst_, sock);
  EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock, "SELEC 's3cret-seed'"), -1);
  const std::string error = KVTSqlError(&inst_, sock);
  // The error text quotes the rejected statement, and the secret is masked there too, not only in
  // log lines.
  EXPECT_NE(error.find("SELEC '***********'"), std::string::npos) << error;
  KVTSqlReleaseSocket(&inst_, sock);
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst_, "DO 's3cret-seed'"), 0);

  auto lines = log_.Take();
  // Statements are masked in three places: the execute call's own line, the MySQL backend's query
  // line and the reserve-and-run line.
  EXPECT_TRUE(LogCapture::Has(lines, "KVTSqlExecuteQuery : [DO '***********', '*******']"));
  EXPECT_TRUE(LogCapture::Has(lines, "mysql: query[DO '***********', '*******']"));
  EXPECT_TRUE(LogCapture::Has(lines, "KVTSqlGetSocketExecuteQuery : [DO '***********']"));
  EXPECT_FALSE(LogCapture::Has(lines, "s3cret-seed"));
  EXPECT_FALSE(LogCapture::Has(lines, "kvtpass"));
}

}  // namespace
