// The database layer when C++ allocation fails. The Oracle and CUBRID
// clients (their stand-ins here) allocate through C++: at each allocation
// point the call answers its failure value with one "<function>: out of
// memory" line, holds nothing it should not, gives its socket back, and the
// socket serves the next statement. The MySQL and ODBC backends and the
// literal escape never allocate through C++.
#include "KVTSql.h"
#include "RefusedAllocation.h"
#include "SqlStandinDb.h"
#include "SqlTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using kvt::test::RefusedAllocation;
using kvt::test::SweepAllocations;
using sqltest::LogCapture;
using sqltest::Rows;

namespace {

const Rows kRows{{"1", "one"}, {"2", "two"}, {"3", "three"}};

// One select read to its end. Calls of the layer only, so it may run while
// allocation is refused.
struct SelectRun {
  int select = 99, fetch = 99, finish = 99;
  int rows = 0;
  char last[32] = "";  // first column of the last row
  bool Failed() const { return select == -1 || fetch == -1 || finish == -1; }
  bool Whole() const { return select == 0 && fetch == 0 && finish == 0 && rows == 3 && std::strcmp(last, "3") == 0; }
};

SelectRun SelectAll(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) {
  SelectRun run;
  run.select = KVTSqlSelectQuery(inst, sock, statement);
  if (run.select == 0) {
    while ((run.fetch = KVTSqlFetchRow(inst, sock)) == 0 && sock->row != nullptr) {
      ++run.rows;
      std::snprintf(run.last, sizeof run.last, "%s", sock->row[0] != nullptr ? sock->row[0] : "<null>");
    }
  }
  run.finish = KVTSqlFinishSelectQuery(inst, sock);
  return run;
}

// Error lines of the functions whose names begin with prefix that report a refused allocation.
int OutOfMemoryLines(const std::vector<std::string> &lines, const std::string &prefix) {
  int n = 0;
  for (const std::string &line : lines)
    if (line.find(": [ERROR] " + prefix) != std::string::npos && line.find(": out of memory") != std::string::npos)
      ++n;
  return n;
}

// Sweeps statement's select on sock: a refused run fails with one line of a
// function of prefix and leaves the socket able to read the rows whole; the
// run past the last allocation point reads them whole. Answers the refused runs.
long SweepSelect(KVTSqlInstance *inst, KVTSqlSocket *sock, LogCapture &log, const std::string &prefix,
                 const char *statement) {
  return SweepAllocations([&](long n) {
    log.Take();
    SelectRun run;
    long refused = 0;
    {
      RefusedAllocation refuse(n);
      run = SelectAll(inst, sock, statement);
      refused = refuse.Refused();
    }
    if (refused == 0) {
      EXPECT_TRUE(run.Whole()) << "allocation " << n;
      return false;
    }
    EXPECT_TRUE(run.Failed()) << "allocation " << n;
    EXPECT_EQ(OutOfMemoryLines(log.Take(), prefix), 1) << "allocation " << n;
    EXPECT_TRUE(SelectAll(inst, sock, statement).Whole()) << "allocation " << n;
    return true;
  });
}

struct Backend {
  const char *type;
  const char *prefix;  // of the backend's function names
};

void PrintTo(const Backend &backend, std::ostream *out) { *out << backend.type; }

class SqlStandinAllocation : public sqltest::StandinFixture, public testing::WithParamInterface<Backend> {
 protected:
  void SetUp() override {
    db_.Run("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20))");
    db_.Run("INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  }
  int Initialise() {
    return KVTSqlInitialInstance(&inst_, db_.path().c_str(), "127.0.0.1", kLogin, kPassword, kPort, 1,
                                 GetParam().type, 0, 30);
  }
};

// A refused connect leaves no socket and no tracked block behind. The Oracle
// client takes its handles with the nothrow new, as it would with malloc: such
// a refusal is the client's own failure, and only the other ones throw.
TEST_P(SqlStandinAllocation, InitialisationAnswersMinusOne) {
  const int blocks = sqltest::TrackedBlocks();
  int thrown = 0;
  const long runs = SweepAllocations([&](long n) {
    log_.Take();
    int result = 0;
    long refused = 0;
    {
      RefusedAllocation refuse(n);
      result = Initialise();
      refused = refuse.Refused();
    }
    if (refused == 0) {
      EXPECT_EQ(result, 0);
      KVTSqlFreeInstance(&inst_);
      return false;
    }
    EXPECT_EQ(result, -1) << "allocation " << n;
    EXPECT_EQ(inst_.sockets, nullptr) << "allocation " << n;
    EXPECT_EQ(sqltest::TrackedBlocks(), blocks) << "allocation " << n;
    const auto lines = log_.Take();
    EXPECT_TRUE(LogCapture::Has(lines, "failed to connect DB handle #0")) << "allocation " << n;
    const int out_of_memory = OutOfMemoryLines(lines, GetParam().prefix);
    EXPECT_LE(out_of_memory, 1) << "allocation " << n;
    thrown += out_of_memory;
    return true;
  });
  EXPECT_GE(runs, 2);
  EXPECT_GE(thrown, 1);
}

TEST_P(SqlStandinAllocation, SelectAndFetchFailAndTheSocketReadsOn) {
  ASSERT_EQ(Open(GetParam().type), 0);
  const long runs = SweepSelect(&inst_, sock_, log_, GetParam().prefix, "SELECT id, name FROM t ORDER BY id");
  EXPECT_GE(runs, 2);
  EXPECT_EQ(Select("SELECT id, name FROM t ORDER BY id"), kRows);
}

// The generic layer reserves the socket, the backend fails: the socket is
// given back whichever allocation was refused.
TEST_P(SqlStandinAllocation, StatementGivesItsSocketBack) {
  ASSERT_EQ(Open(GetParam().type), 0);
  KVTSqlReleaseSocket(&inst_, sock_);
  sock_ = nullptr;
  const long runs = SweepAllocations([&](long n) {
    log_.Take();
    char statement[64];
    std::snprintf(statement, sizeof statement, "INSERT INTO t VALUES (%ld, 'added')", n + 100);
    int result = 0;
    long refused = 0;
    {
      RefusedAllocation refuse(n);
      result = KVTSqlGetSocketExecuteQuery(&inst_, statement);
      refused = refuse.Refused();
    }
    KVTSqlSocket *sock = KVTSqlGetSocket(&inst_);
    EXPECT_NE(sock, nullptr) << "allocation " << n;
    if (sock != nullptr) KVTSqlReleaseSocket(&inst_, sock);
    if (refused == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(db_.Value("SELECT name FROM t WHERE id = " + std::to_string(n + 100)), "added");
      return false;
    }
    EXPECT_EQ(result, -1) << "allocation " << n;
    EXPECT_EQ(OutOfMemoryLines(log_.Take(), GetParam().prefix), 1) << "allocation " << n;
    return true;
  });
  EXPECT_GE(runs, 1);
}

// An Oracle execution runs under an alarm. The client writes a failed
// execution's error text while the alarm is set, so a refusal there throws
// out of it: the alarm is cancelled all the same and the program's own SIGALRM
// disposition comes back.
class SqlOracleAllocation : public sqltest::StandinFixture {};

TEST_F(SqlOracleAllocation, ExecutionStoppedByAnExceptionLeavesNoAlarm) {
  ASSERT_EQ(Open("oracle"), 0);
  const long runs = SweepAllocations([&](long n) {
    int result = 0;
    long refused = 0;
    {
      RefusedAllocation refuse(n);
      result = KVTSqlExecuteQuery(&inst_, sock_, "UPDATE sqltest_no_such_table SET a = 1");
      refused = refuse.Refused();
    }
    EXPECT_EQ(result, -1) << "allocation " << n;
    EXPECT_EQ(alarm(0), 0u) << "allocation " << n;
    struct sigaction current = {};
    sigaction(SIGALRM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL) << "allocation " << n;
    return refused > 0;
  });
  EXPECT_GE(runs, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlStandinAllocation,
                         testing::Values(Backend{"oracle", "KVTSqlOracle"}, Backend{"cubrid", "KVTSqlCubrid"}),
                         [](const testing::TestParamInfo<Backend> &info) { return std::string(info.param.type); });

// The ODBC backend over an SQLite file of the test services: its buffers
// come from the tracked allocator only.
class SqlOdbcAllocation : public testing::Test {
 protected:
  static void SetUpTestSuite() { sqltest::KeepOdbcInstallerLoaded(); }

  void SetUp() override {
    sqltest::RequiredEnv("ODBCSYSINI");
    const std::string dsn = sqltest::RequiredEnv("KVT_ODBC_SQLITE_DSN");
    ASSERT_EQ(KVTSqlInitialInstance(&inst_, "", dsn.c_str(), "", "", "", 1, "unixodbc", 0, 30), 0);
    sock_ = KVTSqlGetSocket(&inst_);
    ASSERT_NE(sock_, nullptr);
    Run("DROP TABLE IF EXISTS sqltest_alloc");
    Run("CREATE TABLE sqltest_alloc (id INT PRIMARY KEY, name VARCHAR(10))");
    Run("INSERT INTO sqltest_alloc VALUES (1, 'one'), (2, 'two'), (3, 'three')");
  }
  void TearDown() override {
    if (sock_ != nullptr) {
      Run("DROP TABLE IF EXISTS sqltest_alloc");
      KVTSqlReleaseSocket(&inst_, sock_);
    }
    KVTSqlFreeInstance(&inst_);
  }
  void Run(const char *statement) { sqltest::Run(&inst_, sock_, statement); }

  LogCapture log_;
  KVTSqlInstance inst_{};
  KVTSqlSocket *sock_ = nullptr;
};

// A value longer than its first buffer too: the buffer grows in tracked memory.
TEST_F(SqlOdbcAllocation, SelectNeedsNoCxxAllocation) {
  Run("UPDATE sqltest_alloc SET name = replace(hex(zeroblob(50000)), '0', 'x') WHERE id = 2");
  SelectRun run;
  long refused = 0;
  {
    RefusedAllocation refuse(RefusedAllocation::kEvery);
    run = SelectAll(&inst_, sock_, "SELECT id, name FROM sqltest_alloc ORDER BY id");
    refused = refuse.Refused();
  }
  EXPECT_TRUE(run.Whole());
  EXPECT_EQ(refused, 0);
}

// With every C++ allocation refused, the MySQL backend connects, selects and
// fetches, and literals are escaped.
TEST(SqlNoCxxAllocation, MysqlBackendAndLiteralEscape) {
  LogCapture log;
  const sqltest::MariaDb db = sqltest::MariaDb::FromEnv();
  KVTSqlInstance inst{};
  int initialised = 99;
  SelectRun run;
  char escaped[32] = "";
  size_t length = 0;
  long refused = 0;
  {
    RefusedAllocation refuse(RefusedAllocation::kEvery);
    initialised = KVTSqlInitialInstance(&inst, db.database.c_str(), db.host.c_str(), db.user.c_str(),
                                        db.password.c_str(), db.port.c_str(), 1, "mysql", 0, 30);
    if (KVTSqlSocket *sock = initialised == 0 ? KVTSqlGetSocket(&inst) : nullptr; sock != nullptr) {
      run = SelectAll(&inst, sock, "SELECT 1, 'one' UNION ALL SELECT 2, 'two' UNION ALL SELECT 3, 'three'");
      KVTSqlReleaseSocket(&inst, sock);
    }
    KVTSqlFreeInstance(&inst);
    length = KVTSqlEscapeLiteral(&inst, "it's a \\", escaped, sizeof escaped);
    refused = refuse.Refused();
  }
  EXPECT_EQ(initialised, 0);
  EXPECT_TRUE(run.Whole());
  EXPECT_STREQ(escaped, "it\\'s a \\\\");
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(refused, 0);
}

}  // namespace
