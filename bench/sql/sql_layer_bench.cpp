// Single-row selects and updates per second through the database layer
// (reserve a socket, run, fetch, finish, release) beside the same statements
// through the MariaDB client library on a connection of its own. Each
// iteration runs one statement each way, back to back, and times both, so
// that the load of a shared machine weighs on both sides alike; the counters
// give both rates and the ratio layer / direct.
//
// Needs the test MariaDB: scripts/services DIR, then . DIR/env.sh, then
//   sql_layer_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KVTBaseBit.h"
#include "KVTBaseMemory.h"
#include "KVTSql.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000;
constexpr unsigned long kFlags = CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS;

KVTSqlInstance g_inst;
MYSQL g_client;
MYSQL *g_direct = nullptr;

const char *Env(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr) {
    std::fprintf(stderr, "%s is not set: start scripts/services and source its env.sh\n", name);
    std::exit(2);
  }
  return value;
}

std::string SelectText(int i) { return "SELECT name, hits FROM sqlbench WHERE id = " + std::to_string(i % kRows); }

std::string UpdateText(int i) { return "UPDATE sqlbench SET hits = hits + 1 WHERE id = " + std::to_string(i % kRows); }

bool LayerSelect(const std::string &text) {
  KVTSqlSocket *sock = KVTSqlGetSocket(&g_inst);
  if (sock == nullptr) return false;
  bool ok = KVTSqlSelectQuery(&g_inst, sock, text.c_str()) == 0 && KVTSqlFetchRow(&g_inst, sock) == 0 &&
            sock->row != nullptr;
  if (ok) benchmark::DoNotOptimize(sock->row[0]);
  KVTSqlFinishSelectQuery(&g_inst, sock);
  KVTSqlReleaseSocket(&g_inst, sock);
  return ok;
}

bool DirectSelect(const std::string &text) {
  if (mysql_query(g_direct, text.c_str()) != 0) return false;
  MYSQL_RES *result = mysql_store_result(g_direct);
  if (result == nullptr) return false;
  MYSQL_ROW row = mysql_fetch_row(result);
  if (row != nullptr) benchmark::DoNotOptimize(row[0]);
  mysql_free_result(result);
  return row != nullptr;
}

bool LayerUpdate(const std::string &text) { return KVTSqlGetSocketExecuteQuery(&g_inst, text.c_str()) == 0; }

bool DirectUpdate(const std::string &text) {
  return mysql_query(g_direct, text.c_str()) == 0 && mysql_affected_rows(g_direct) == 1;
}

// One statement through the layer and one directly per iteration; which goes
// first alternates, so neither always meets a warm server.
template <typename Text, typename Layer, typename Direct>
void Paired(benchmark::State &state, Text text, Layer layer, Direct direct) {
  Clock::duration layer_time{}, direct_time{};
  int i = 0;
  for (auto _ : state) {
    const std::string statement = text(i);
    for (int side = 0; side < 2; ++side) {
      const bool layer_side = (side == 0) == (i % 2 == 0);
      const Clock::time_point start = Clock::now();
      const bool ok = layer_side ? layer(statement) : direct(statement);
      (layer_side ? layer_time : direct_time) += Clock::now() - start;
      if (!ok) {
        state.SkipWithError(layer_side ? "statement through the layer failed" : "direct statement failed");
        return;
      }
    }
    ++i;
  }
  const double layer_s = std::chrono::duration<double>(layer_time).count();
  const double direct_s = std::chrono::duration<double>(direct_time).count();
  state.counters["layer/s"] = i / layer_s;
  state.counters["direct/s"] = i / direct_s;
  state.counters["ratio"] = direct_s / layer_s;  // layer rate / direct rate
}

void BM_SelectOneRow(benchmark::State &state) { Paired(state, SelectText, LayerSelect, DirectSelect); }
void BM_UpdateOneRow(benchmark::State &state) { Paired(state, UpdateText, LayerUpdate, DirectUpdate); }

BENCHMARK(BM_SelectOneRow)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UpdateOneRow)->UseRealTime()->MinTime(2);

void Prepare() {
  const std::string host = "127.0.0.1", port = Env("KVT_MYSQL_PORT"), user = Env("KVT_MYSQL_USER"),
                    password = Env("KVT_MYSQL_PASSWORD"), database = Env("KVT_MYSQL_DB");
  mysql_init(&g_client);
  g_direct = mysql_real_connect(&g_client, host.c_str(), user.c_str(), password.c_str(), database.c_str(),
                                static_cast<unsigned>(std::atoi(port.c_str())), nullptr, kFlags);
  if (g_direct == nullptr) {
    std::fprintf(stderr, "direct connect failed: %s\n", mysql_error(&g_client));
    std::exit(2);
  }
  std::string rows = "INSERT INTO sqlbench VALUES ";
  for (int i = 0; i < kRows; ++i) rows += (i ? ",(" : "(") + std::to_string(i) + ", 'user" + std::to_string(i) + "', 0)";
  for (const std::string &text : {std::string("DROP TABLE IF EXISTS sqlbench"),
                                  std::string("CREATE TABLE sqlbench (id INT PRIMARY KEY, name VARCHAR(32), hits INT)"),
                                  rows}) {
    if (mysql_query(g_direct, text.c_str()) != 0) {
      std::fprintf(stderr, "set-up failed: %s\n", mysql_error(g_direct));
      std::exit(2);
    }
  }
  if (KVTSqlInitialInstance(&g_inst, database.c_str(), host.c_str(), user.c_str(), password.c_str(), port.c_str(), 1,
                            "mysql", 0, 30) != 0) {
    std::fprintf(stderr, "the layer's pool did not connect\n");
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char **argv) {
  KVTBaseBitInit();
  KVTBaseMemoryInit();
  benchmark::Initialize(&argc, argv);
  Prepare();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  KVTSqlFreeInstance(&g_inst);
  mysql_query(g_direct, "DROP TABLE IF EXISTS sqlbench");
  mysql_close(g_direct);
  return 0;
}
