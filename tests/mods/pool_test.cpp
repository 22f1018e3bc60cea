// The SQL handle pool, driven through the scripted driver.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <vector>

#include "aaasql_script.h"
#include "support/module_fixture.h"

namespace {

using kvt::test::Instance;
using kvt::test::LogCapture;
using kvt::test::script_section;
using kvt::test::symbol;

using GetSocket = SQLSOCK *(*)(OTPSQL_INST *);
using ReleaseSocket = int (*)(OTPSQL_INST *, SQLSOCK *);
using Query = int (*)(SQLSOCK *, OTPSQL_INST *, char *);
using FetchRow = int (*)(SQLSOCK *, OTPSQL_INST *);

// SetUp resets the scripted driver so call counts and pushed results start from zero. make builds
// an instance with socks handles plus extra settings and expects result 2. The pool functions are
// looked up by symbol from the module.
class Pool : public ::testing::Test {
 protected:
  void SetUp() override { aaasql_script_reset(); }

  std::unique_ptr<Instance> make(int socks, const std::vector<std::pair<std::string, std::string>> &extra = {}) {
    auto section = script_section("Kvtotp", socks);
    for (const auto &[k, v] : extra) section.set(k, v);
    auto instance = std::make_unique<Instance>("Kvtotp", section);
    EXPECT_EQ(instance->result(), 2) << log.all();
    return instance;
  }

  std::vector<int> ids(OTPSQL_INST *inst) {
    std::vector<int> out;
    // Walks the pool list from head to tail.
    for (SQLSOCK *s = inst->sqlpool; s; s = s->next) out.push_back(s->id);
    return out;
  }

  LogCapture log;
  GetSocket get = symbol<GetSocket>("Kvtotp", "otp_get_socket");
  ReleaseSocket release = symbol<ReleaseSocket>("Kvtotp", "otp_release_socket");
  Query query = symbol<Query>("Kvtotp", "otp_query");
  Query select = symbol<Query>("Kvtotp", "otp_select_query");
  FetchRow fetch = symbol<FetchRow>("Kvtotp", "otp_fetch_row");
};

// The list holds handles 2, 1, 0 in that order. get hands them out in list order, continuing after
// the last one given, and wraps to the head: 2, 1, 0, then 2 again.
TEST_F(Pool, ReservesInListOrderAndWraps) {
  auto instance = make(3);
  OTPSQL_INST *inst = instance->inst();
  EXPECT_EQ(ids(inst), (std::vector<int>{2, 1, 0}));

  SQLSOCK *a = get(inst);
  SQLSOCK *b = get(inst);  // a still reserved
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, 2);
  EXPECT_EQ(b->id, 1);
  release(inst, a);
  release(inst, b);
  SQLSOCK *c = get(inst);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 0);
  release(inst, c);
  SQLSOCK *d = get(inst);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, 2);
  release(inst, d);
}

TEST_F(Pool, HeldHandlesArePassedOverAndNoneLeftAnswersNullLoggingOncePerSecond) {
  auto instance = make(3);
  OTPSQL_INST *inst = instance->inst();
  std::vector<SQLSOCK *> held;
  for (int i = 0; i < 3; ++i) held.push_back(get(inst));
  for (SQLSOCK *s : held) ASSERT_NE(s, nullptr);

  time_t start = time(nullptr);
  // With all three held, every get answers null. The no-handles line is logged at most once a
  // second, so the count lies between 1 and elapsed + 1.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(get(inst), nullptr);
  time_t elapsed = time(nullptr) - start;
  int lines = log.count("[otp] (otp_get_socket): there are no database handles to use! skipped 0, tried to connect 0");
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, elapsed + 1);
  for (SQLSOCK *s : held) release(inst, s);
}

// With neither max_queries nor lifetime set, a handle connected 100000 seconds ago is never
// closed, and the driver is initialised once.
TEST_F(Pool, NoLimitsNeverRecycle) {
  auto instance = make(1);
  OTPSQL_INST *inst = instance->inst();
  for (int i = 0; i < 50; ++i) {
    SQLSOCK *s = get(inst);
    ASSERT_TRUE(s);
    s->connected = time(nullptr) - 100000;
    release(inst, s);
  }
  EXPECT_EQ(aaasql_script_calls("close"), 0);
  EXPECT_EQ(aaasql_script_calls("init"), 1);
}

TEST_F(Pool, MaxQueriesRecyclesOnTheThirdReservation) {
  auto instance = make(1, {{"max_queries", "2"}});
  OTPSQL_INST *inst = instance->inst();
  for (int i = 1; i <= 2; ++i) {
    SQLSOCK *s = get(inst);
    ASSERT_TRUE(s);
    // Each reservation adds one to queries.
    EXPECT_EQ(s->queries, i);
    release(inst, s);
  }
  // The third reservation passes max_queries 2. The handle is closed and reconnected, and queries
  // starts again at 1.
  SQLSOCK *s = get(inst);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->queries, 1);
  EXPECT_EQ(aaasql_script_calls("close"), 1);
  EXPECT_EQ(aaasql_script_calls("init"), 2);
  EXPECT_TRUE(log.contains("[otp] (otp_get_socket): closing socket 0 as its max_queries has been exceeded"));
  release(inst, s);
}

TEST_F(Pool, LifetimeRecyclesAnOldHandle) {
  auto instance = make(1, {{"lifetime", "30"}});
  OTPSQL_INST *inst = instance->inst();
  SQLSOCK *s = get(inst);
  ASSERT_TRUE(s);
  EXPECT_GT(s->connected, 0);
  // The connect time is set 31 seconds back, past the lifetime of 30. The next get reconnects, and
  // connected becomes fresh.
  s->connected = time(nullptr) - 31;
  release(inst, s);
  s = get(inst);
  ASSERT_TRUE(s);
  EXPECT_GE(s->connected, time(nullptr) - 1);
  EXPECT_EQ(aaasql_script_calls("close"), 1);
  EXPECT_TRUE(log.contains("[otp] (otp_get_socket): closing socket 0 as its lifetime has been exceeded"));
  release(inst, s);
}

TEST_F(Pool, LostConnectionReconnectsOnceAndRetries) {
  auto instance = make(1);
  OTPSQL_INST *inst = instance->inst();
  SQLSOCK *s = get(inst);
  ASSERT_TRUE(s);
  char stmt[] = "update t set x = 1";

  // One lost connection is reconnected and the statement retried: two query calls, one close, two
  // inits, result 0.
  aaasql_script_push("query", SQL_DOWN);
  EXPECT_EQ(query(s, inst, stmt), 0);
  EXPECT_EQ(aaasql_script_calls("query"), 2);
  EXPECT_EQ(aaasql_script_calls("close"), 1);
  EXPECT_EQ(aaasql_script_calls("init"), 2);

  // Losing the connection again after the reconnect gives -1.
  aaasql_script_push("query", SQL_DOWN);
  aaasql_script_push("query", SQL_DOWN);
  EXPECT_EQ(query(s, inst, stmt), -1);
  EXPECT_TRUE(log.contains("[otp] (otp_query): failed after re-connect"));

  aaasql_script_push("select", SQL_DOWN);
  // A failed reconnect for a select also gives -1.
  aaasql_script_push("init", -1);
  EXPECT_EQ(select(s, inst, stmt), -1);
  EXPECT_TRUE(log.contains("[otp] (otp_select_query): reconnect failed, database down?"));
  release(inst, s);
}

TEST_F(Pool, OtherDriverErrorsAreAnsweredWithoutReconnect) {
  auto instance = make(1);
  OTPSQL_INST *inst = instance->inst();
  SQLSOCK *s = get(inst);
  char stmt[] = "select 1";
  // Driver code 7 is passed back unchanged, with no reconnect.
  aaasql_script_push("select", 7);
  EXPECT_EQ(select(s, inst, stmt), 7);
  EXPECT_EQ(aaasql_script_calls("init"), 1);
  release(inst, s);
}

// The rows of a select go with its connection: a lost one is connected
// again for the next statement, but the fetch is never run on it.
TEST_F(Pool, AFetchWhoseConnectionIsLostFailsAndIsNeverRunAgain) {
  auto instance = make(1);
  OTPSQL_INST *inst = instance->inst();
  SQLSOCK *s = get(inst);
  const char *cells[] = {"v"};
  aaasql_script_set_rows(1, 1, cells);
  char stmt[] = "select v";
  ASSERT_EQ(select(s, inst, stmt), 0);
  aaasql_script_push("fetch", SQL_DOWN);
  EXPECT_EQ(fetch(s, inst), -1);
  // The lost fetch leaves no row, and the fetch is not run a second time. The handle is still
  // reconnected for later use.
  EXPECT_EQ(s->row, nullptr);
  EXPECT_EQ(aaasql_script_calls("fetch"), 1);
  EXPECT_EQ(aaasql_script_calls("close"), 1);
  EXPECT_EQ(aaasql_script_calls("init"), 2);
  EXPECT_TRUE(log.contains("[otp] (otp_fetch_row): connection lost: the rows of the select went with it, none is "
                           "fetched again"))
      << log.all();
  EXPECT_EQ(select(s, inst, stmt), 0) << "the handle serves its next statement";
  EXPECT_EQ(fetch(s, inst), 0);
  ASSERT_NE(s->row, nullptr);
  EXPECT_STREQ(s->row[0], "v");

  aaasql_script_push("fetch", SQL_DOWN);
  aaasql_script_push("init", -1);
  EXPECT_EQ(fetch(s, inst), -1);
  EXPECT_TRUE(log.contains("[otp] (otp_fetch_row): reconnect failed, database down?"));
  release(inst, s);
}

TEST_F(Pool, EmptyStatementNeverReachesTheDriver) {
  auto instance = make(1);
  OTPSQL_INST *inst = instance->inst();
  SQLSOCK *s = get(inst);
  char empty[] = "";
  // An empty or null statement gives -1 before the driver is called.
  EXPECT_EQ(query(s, inst, empty), -1);
  EXPECT_EQ(select(s, inst, empty), -1);
  EXPECT_EQ(query(s, inst, nullptr), -1);
  EXPECT_EQ(aaasql_script_calls("query") + aaasql_script_calls("select"), 0);
  release(inst, s);
}

TEST_F(Pool, FailedReconnectWaitsForTheRetryDelay) {
  auto instance = make(2, {{"connect_failure_retry_delay", "3600"}});
  OTPSQL_INST *inst = instance->inst();
  // Handle 1 connected; the reconnect of a lost handle 1 fails.
  SQLSOCK *s = get(inst);
  // Handle 1 is first in the list of two.
  ASSERT_EQ(s->id, 1);
  char stmt[] = "update t set x = 1";
  aaasql_script_push("query", SQL_DOWN);
  aaasql_script_push("init", -1);
  // The lost handle 1 fails to reconnect. With a retry delay of 3600 seconds, later gets skip it
  // and connect nothing new.
  EXPECT_EQ(query(s, inst, stmt), -1);
  release(inst, s);
  int inits = aaasql_script_calls("init");
  // Handle 0 serves; handle 1 is passed over without a connect attempt.
  for (int i = 0; i < 4; ++i) {
    SQLSOCK *t = get(inst);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, 0);
    release(inst, t);
  }
  EXPECT_EQ(aaasql_script_calls("init"), inits);
  EXPECT_TRUE(log.contains("[otp] (otp_connect_single_socket): failed to connect database handle #1"));
}

TEST_F(Pool, DatabaseDownAtStartTriesOneHandleAndFailsTheInstance) {
  kvt::test::DebugOn debugging;
  // With the first init failing, the pool tries one handle only, the instance result is -1, and
  // all three handles are destroyed.
  aaasql_script_push("init", -1);
  Instance instance("Kvtotp", script_section("Kvtotp", 3));
  EXPECT_EQ(instance.result(), -1);
  EXPECT_EQ(aaasql_script_calls("init"), 1);
  EXPECT_TRUE(log.contains("[otp] (otp_init_socketpool): failed to connect to any SQL server"));
  EXPECT_EQ(aaasql_script_calls("destroy"), 3);
}

}  // namespace
