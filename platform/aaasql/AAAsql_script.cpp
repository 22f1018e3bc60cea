// AAAsql_script: an SQL driver that answers what a test scripted, counting
// every call, so the pool's reconnect and recycling paths can be driven.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "aaad.h"
#include "aaasql_script.h"

#define SCRIPT_API extern "C" __attribute__((visibility("default")))

namespace {

// The rows one select serves: nrows x ncols cells, a NULL cell as a NULL column.
struct RowSet {
  // rows and nulls run in parallel, nrows by ncols; nulls marks the cells served as a NULL column.
  int ncols = 0;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<bool>> nulls;
};

// results maps a call name to a queue of results that are taken front first; an empty or unknown
// queue gives 0. calls counts every call by name, including calls without a scripted result.
struct Script {
  std::map<std::string, std::deque<int>> results;
  std::map<std::string, int> calls;
  RowSet rows;                // served by a select without a queued set
  std::deque<RowSet> queued;  // taken in turn by the selects
  std::string last_statement;
  std::string trace;  // every call with its result, a line each
};

// row holds pointers into result's strings, and sock->row points at row's data. Both stay valid
// until the next fetch, select or close on the handle.
struct Conn {
  size_t next_row = 0;
  bool have_result = false;
  RowSet result;  // the rows of the last select
  std::vector<char *> row;
};

// cells is read row by row, nrows * ncols entries. Example: with ncols 3, the cell at row 1,
// column 2 is cells[5].
RowSet row_set(int nrows, int ncols, const char *const *cells) {
  RowSet set;
  set.ncols = ncols;
  set.rows.assign(nrows, std::vector<std::string>(ncols));
  set.nulls.assign(nrows, std::vector<bool>(ncols, false));
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) {
      const char *cell = cells[r * ncols + c];
      if (cell) set.rows[r][c] = cell;
      else set.nulls[r][c] = true;
    }
  return set;
}

// Guards g_script across handles; every function that reads or changes g_script locks it, except
// finish_select, which touches only the handle's Conn.
std::mutex g_mutex;
Script g_script;

// The caller holds g_mutex. Example: after a push of ("select", -1), the first select returns -1
// and the next one returns 0.
int next_result(const char *call) {
  ++g_script.calls[call];
  auto &q = g_script.results[call];
  if (q.empty()) return 0;
  int r = q.front();
  q.pop_front();
  return r;
}

void trace(const std::string &what, int result) {
  g_script.trace += what + " -> " + std::to_string(result) + "\n";
}

Conn *conn_of(SQLSOCK *sock) { return static_cast<Conn *>(sock->conn); }

// A scripted nonzero result leaves the handle without a Conn, so later calls on it find none.
int init_socket(SQLSOCK *sock, SQL_CONFIG *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete conn_of(sock);
  sock->conn = nullptr;
  int r = next_result("init");
  if (r == 0) sock->conn = new Conn;
  trace("init #" + std::to_string(sock->id), r);
  return r;
}

int destroy_socket(SQLSOCK *sock, SQL_CONFIG *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_script.calls["destroy"];
  delete conn_of(sock);
  sock->conn = nullptr;
  return 0;
}

// The queued row set is taken by every select, even one whose scripted result fails, and is then
// lost. A Conn keeps rows only from a select that succeeds.
int statement(SQLSOCK *sock, const char *call, const char *text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.last_statement = text ? text : "";
  int r = next_result(call);
  trace(std::string(call) + " " + g_script.last_statement, r);
  bool select = std::string(call) == "select";
  // The default rows are copied, so setting rows later does not change a result already served.
  RowSet rows = g_script.rows;
  if (select && !g_script.queued.empty()) {
    rows = g_script.queued.front();
    g_script.queued.pop_front();
  }
  if (Conn *c = conn_of(sock)) {
    c->next_row = 0;
    c->have_result = r == 0 && select;
    if (c->have_result) c->result = rows;
  }
  return r;
}

int query(SQLSOCK *sock, SQL_CONFIG *, char *text) { return statement(sock, "query", text); }
int select_query(SQLSOCK *sock, SQL_CONFIG *, char *text) { return statement(sock, "select", text); }

// The scripted result is taken before anything else, so a failing fetch consumes one entry and
// serves no row. Past the last row, the result is 0 with a NULL row.
int fetch_row(SQLSOCK *sock, SQL_CONFIG *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int r = next_result("fetch");
  trace("fetch", r);
  sock->row = nullptr;
  Conn *c = conn_of(sock);
  if (r != 0 || !c || !c->have_result || c->next_row >= c->result.rows.size()) return r;
  size_t i = c->next_row++;
  // row is rebuilt on each fetch, with NULL for the cells marked null.
  c->row.assign(c->result.ncols, nullptr);
  for (int col = 0; col < c->result.ncols; ++col)
    if (!c->result.nulls[i][col]) c->row[col] = c->result.rows[i][col].data();
  sock->row = c->row.data();
  return 0;
}

int counted(const char *call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_script.calls[call];
  return 0;
}

int close_socket(SQLSOCK *sock, SQL_CONFIG *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_script.calls["close"];
  trace("close #" + std::to_string(sock->id), 0);
  delete conn_of(sock);
  sock->conn = nullptr;
  sock->row = nullptr;
  return 0;
}

int finish_query(SQLSOCK *, SQL_CONFIG *) { return counted("finish_query"); }

// Clearing have_result makes the following fetches give a NULL row until the next successful
// select.
int finish_select(SQLSOCK *sock, SQL_CONFIG *) {
  if (Conn *c = conn_of(sock)) c->have_result = false;
  sock->row = nullptr;
  return counted("finish_select");
}

// Unscripted, the count is 0.
int affected_rows(SQLSOCK *, SQL_CONFIG *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return next_result("affected");
}

int zero(SQLSOCK *, SQL_CONFIG *) { return 0; }
const char *error_text(SQLSOCK *, SQL_CONFIG *) { return "scripted error"; }

}  // namespace

SCRIPT_API aaa_sql_module_t AAAsql_script;
// The entries are positional, in aaa_sql_module_t's field order; the three zero entries after
// select_query report success without doing anything.
aaa_sql_module_t AAAsql_script = {
    "AAAsql_script", init_socket, destroy_socket, query,      select_query,  zero,          zero, zero,
    fetch_row,       zero,        error_text,     close_socket, finish_query, finish_select, affected_rows,
};

// Drops every queue, count, row set and trace. Conns already on handles keep their current result.
SCRIPT_API void aaasql_script_reset(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script = Script{};
}

SCRIPT_API void aaasql_script_push(const char *call, int result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.results[call].push_back(result);
}

SCRIPT_API void aaasql_script_set_rows(int nrows, int ncols, const char *const *cells) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.rows = row_set(nrows, ncols, cells);
}

SCRIPT_API void aaasql_script_push_rows(int nrows, int ncols, const char *const *cells) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.queued.push_back(row_set(nrows, ncols, cells));
}

SCRIPT_API int aaasql_script_calls(const char *call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_script.calls.find(call);
  return it == g_script.calls.end() ? 0 : it->second;
}

// The pointer is into the script state, so a later traced call or a reset can invalidate it.
SCRIPT_API const char *aaasql_script_trace(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_script.trace.c_str();
}

SCRIPT_API const char *aaasql_script_last_statement(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_script.last_statement.c_str();
}
