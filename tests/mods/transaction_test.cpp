// A transaction on a handle whose connection is lost: nothing of it is run
// again on a new connection as if it were still open there; the whole
// transaction runs again from "start transaction", and a commit whose answer
// was lost is never taken for a success.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "aaasql_script.h"
#include "sql_pool.h"
#include "statement_run.h"
#include "support/module_fixture.h"

namespace {

using kvt::test::Instance;

constexpr const char *kLostLine = "connection lost inside a transaction: not run again on a new connection";

class Transaction : public ::testing::Test {
 protected:
  void SetUp() override { begin(); }
  void TearDown() override { finish(); }

  // A pool of one handle, held by the test, over a fresh script.
  void begin() {
    aaasql_script_reset();
    instance_ = std::make_unique<Instance>("Kvtotp", kvt::test::script_section("Kvtotp", 1));
    ASSERT_EQ(instance_->result(), 2);
    sock_ = kvt::pool_get_socket(inst());
    ASSERT_NE(sock_, nullptr);
    const char *cells[] = {"1"};
    aaasql_script_set_rows(1, 1, cells);
    trace_start_ = std::string(aaasql_script_trace()).size();
  }
  void finish() {
    if (sock_) kvt::pool_release_socket(inst(), sock_);
    sock_ = nullptr;
    instance_.reset();
    steps_run_ = 0;
    log_.clear();
  }
  OTPSQL_INST *inst() const { return instance_->inst(); }

  // A count: the update, then its read-back on the same handle.
  bool count_steps() {
    ++steps_run_;
    return kvt::run_and_finish(inst(), sock_, "count", std::string("update count")) &&
           kvt::run_statement(inst(), sock_, "count", std::string("select count"), kvt::StatementKind::kSelect) &&
           kvt::pool_fetch_row(sock_, inst()) == 0 && sock_->row;
  }
  bool run() {
    return kvt::run_transaction(inst(), sock_, "count", [&] { return count_steps(); });
  }
  // What reached the driver since the set-up.
  std::string trace() const { return std::string(aaasql_script_trace()).substr(trace_start_); }

  kvt::test::LogCapture log_;
  std::unique_ptr<Instance> instance_;
  SQLSOCK *sock_ = nullptr;
  size_t trace_start_ = 0;
  int steps_run_ = 0;
};

const std::string kBegin = "query start transaction -> 0\n";
const std::string kWhole = "query start transaction -> 0\nquery update count -> 0\nselect select count -> 0\n"
                           "fetch -> 0\nquery commit -> 0\n";
const std::string kNewConnection = "close #0 -> 0\ninit #0 -> 0\n";

struct Fault {
  const char *what;
  std::vector<std::pair<const char *, int>> results;  // queued driver results, in order
  std::string trace;                                   // what the driver sees
  bool committed;
  int attempts;
  bool lost;  // the lost-connection line is written
};

TEST_F(Transaction, ALostConnectionRunsTheWholeTransactionAgainOnANewConnection) {
  const Fault faults[] = {
      {"nothing fails", {}, kWhole, true, 1, false},
      {"the count statement's connection is lost",
       {{"query", 0}, {"query", SQL_DOWN}},
       kBegin + "query update count -> 1\n" + kNewConnection + kWhole, true, 2, true},
      {"the read-back's connection is lost",
       {{"select", SQL_DOWN}},
       kBegin + "query update count -> 0\nselect select count -> 1\n" + kNewConnection + kWhole, true, 2, true},
      {"the fetch's connection is lost",
       {{"fetch", SQL_DOWN}},
       kBegin + "query update count -> 0\nselect select count -> 0\nfetch -> 1\n" + kNewConnection + kWhole, true, 2,
       true},
      {"the commit's connection is lost: applied or not, it runs again",
       {{"query", 0}, {"query", 0}, {"query", SQL_DOWN}},
       kBegin + "query update count -> 0\nselect select count -> 0\nfetch -> 0\nquery commit -> 1\n" +
           kNewConnection + kWhole,
       true, 2, true},
      {"a statement refused on a standing connection is rolled back there",
       {{"query", 0}, {"query", 7}},
       kBegin + "query update count -> 7\nquery rollback -> 0\n" + kWhole, true, 2, false},
      {"the rollback's connection is lost",
       {{"query", 0}, {"query", 7}, {"query", SQL_DOWN}},
       kBegin + "query update count -> 7\nquery rollback -> 1\n" + kNewConnection + kWhole, true, 2, true},
      {"every attempt loses its connection",
       {{"query", 0}, {"query", SQL_DOWN}, {"query", 0}, {"query", SQL_DOWN}, {"query", 0}, {"query", SQL_DOWN}},
       kBegin + "query update count -> 1\n" + kNewConnection + kBegin + "query update count -> 1\n" +
           kNewConnection + kBegin + "query update count -> 1\nclose #0 -> 0\n",
       false, 3, true},
      {"the database cannot be reached again",
       {{"query", 0}, {"query", SQL_DOWN}, {"init", -1}},
       kBegin + "query update count -> 1\nclose #0 -> 0\ninit #0 -> -1\n", false, 1, true},
  };
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.what);
    finish();
    begin();
    for (const auto &[call, result] : f.results) aaasql_script_push(call, result);
    EXPECT_EQ(run(), f.committed) << log_.all();
    EXPECT_EQ(trace(), f.trace);
    EXPECT_EQ(steps_run_, f.attempts);
    EXPECT_EQ(log_.contains(kLostLine), f.lost) << log_.all();
  }
}

TEST_F(Transaction, ACommitLostWithItsConnectionIsSaidSo) {
  aaasql_script_push("query", 0);
  aaasql_script_push("query", 0);
  aaasql_script_push("query", SQL_DOWN);
  EXPECT_TRUE(run());
  EXPECT_TRUE(log_.contains("[test] (test_count): commit lost with its connection: whether it was applied is unknown, "
                            "the transaction runs again from its start"))
      << log_.all();
}

// A step that throws leaves nothing open: rolled back on its connection.
TEST_F(Transaction, AStepCutShortIsRolledBack) {
  EXPECT_THROW(kvt::run_transaction(inst(), sock_, "count",
                                    [&]() -> bool {
                                      count_steps();
                                      throw std::bad_alloc();
                                    }),
               std::bad_alloc);
  EXPECT_EQ(trace(), kBegin + "query update count -> 0\nselect select count -> 0\nfetch -> 0\nquery rollback -> 0\n");
}

// Outside a transaction a single statement keeps its one reconnect and rerun.
TEST_F(Transaction, AStatementAloneIsRunAgainOnANewConnection) {
  aaasql_script_push("query", SQL_DOWN);
  EXPECT_TRUE(kvt::run_and_finish(inst(), sock_, "count", std::string("update count")));
  EXPECT_EQ(trace(), "query update count -> 1\n" + kNewConnection + "query update count -> 0\n");
}

}  // namespace
