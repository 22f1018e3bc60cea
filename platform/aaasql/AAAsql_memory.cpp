// AAAsql_memory: answers selects from rows registered by statement prefix,
// without a server, so that only the caller's own work is left to measure.
#include <cstring>
#include <string>
#include <vector>

#include "aaad.h"
#include "aaasql_memory.h"

#define MEMORY_API extern "C" __attribute__((visibility("default")))

namespace {

// A canned row for every select whose text starts with prefix. columns points into cells, and a
// null cell becomes "" in cells and a NULL column.
struct Row {
  std::string prefix;
  std::vector<std::string> cells;
  std::vector<char *> columns;  // into cells; NULL for a NULL column
};

std::vector<Row> g_rows;
struct Recorded {
  int handle;
  std::string text;
};
// Statements with their handle id, appended only while g_recording is set.
std::vector<Recorded> g_recorded;
bool g_recording = false;

// The connection: the row of the current select, served once.
struct Conn {
  const Row *result = nullptr;
  bool served = false;
};

Conn *conn_of(SQLSOCK *sock) { return static_cast<Conn *>(sock->conn); }

// The longest matching prefix wins. Example: for "SELECT a FROM t", the prefixes "SELECT" and
// "SELECT a" both match, and "SELECT a" is chosen. An empty prefix matches any text; with no match
// the result is null.
const Row *row_for(const char *text) {
  const Row *best = nullptr;
  for (const Row &r : g_rows)
    if (strncmp(text, r.prefix.c_str(), r.prefix.size()) == 0 && (!best || r.prefix.size() > best->prefix.size()))
      best = &r;
  return best;
}

// Any Conn left on the handle from before is deleted first.
int init_socket(SQLSOCK *sock, SQL_CONFIG *) {
  delete conn_of(sock);
  sock->conn = new Conn;
  return 0;
}

int destroy_socket(SQLSOCK *sock, SQL_CONFIG *) {
  delete conn_of(sock);
  sock->conn = nullptr;
  return 0;
}

void record(const SQLSOCK *sock, const char *text) {
  if (g_recording) g_recorded.push_back({sock->id, text});
}

int query(SQLSOCK *sock, SQL_CONFIG *, char *text) {
  record(sock, text);
  return 0;
}

int select_query(SQLSOCK *sock, SQL_CONFIG *, char *text) {
  record(sock, text);
  Conn *c = conn_of(sock);
  c->result = row_for(text);
  // Resetting served makes each select serve its row once more.
  c->served = false;
  return 0;
}

// Only the first fetch after a select yields the row; later fetches, or a select with no matching
// row, leave row NULL. Each select therefore serves at most one row.
int fetch_row(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  sock->row = nullptr;
  if (c && c->result && !c->served) {
    c->served = true;
    sock->row = const_cast<char **>(c->result->columns.data());
  }
  return 0;
}

int finish(SQLSOCK *sock, SQL_CONFIG *) {
  if (Conn *c = conn_of(sock)) c->result = nullptr;
  sock->row = nullptr;
  return 0;
}

int close_socket(SQLSOCK *sock, SQL_CONFIG *config) { return destroy_socket(sock, config); }
int zero(SQLSOCK *, SQL_CONFIG *) { return 0; }
int one(SQLSOCK *, SQL_CONFIG *) { return 1; }
const char *error_text(SQLSOCK *, SQL_CONFIG *) { return ""; }

}  // namespace

MEMORY_API aaa_sql_module_t AAAsql_memory;
// The entries are positional and follow the field order of aaa_sql_module_t.
aaa_sql_module_t AAAsql_memory = {
    "AAAsql_memory", init_socket, destroy_socket, query,  select_query, zero,   zero, zero,
    fetch_row,       zero,        error_text,     close_socket, finish,  finish, one,
};

// A row with an existing prefix replaces the earlier one, so each prefix has a single row. Each
// column pointer is taken after all cells exist.
MEMORY_API void aaasql_memory_row(const char *prefix, int ncols, const char *const *cells) {
  Row row;
  row.prefix = prefix ? prefix : "";
  for (int i = 0; i < ncols; ++i) row.cells.emplace_back(cells[i] ? cells[i] : "");
  for (int i = 0; i < ncols; ++i) row.columns.push_back(cells[i] ? row.cells[i].data() : nullptr);
  for (Row &r : g_rows)
    if (r.prefix == row.prefix) {
      r = std::move(row);
      return;
    }
  g_rows.push_back(std::move(row));
}

// Clears rows, recordings and the recording flag. Conns already open on handles are not touched.
MEMORY_API void aaasql_memory_reset(void) {
  g_rows.clear();
  g_recorded.clear();
  g_recording = false;
}

MEMORY_API void aaasql_memory_record(int on) { g_recording = on != 0; }

MEMORY_API size_t aaasql_memory_recorded(void) { return g_recorded.size(); }

// handle is optional; an index past the end gives null.
MEMORY_API const char *aaasql_memory_statement(size_t index, int *handle) {
  if (index >= g_recorded.size()) return nullptr;
  if (handle) *handle = g_recorded[index].handle;
  return g_recorded[index].text.c_str();
}
