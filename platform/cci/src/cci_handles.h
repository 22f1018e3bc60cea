// The CUBRID CCI stand-in's handles and the helpers its calls share.
#ifndef KVT_STANDIN_CCI_HANDLES_H
#define KVT_STANDIN_CCI_HANDLES_H

#include "cas_cci.h"

#include "kvt_sqlite_core.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#define CCI_API extern "C" __attribute__((visibility("default")))

namespace cci_standin {

// One broker connection: the SQLite connection and what the broker knows of it.
struct Connection {
  sqlite3 *db = nullptr;
  bool lost = false;  // dropped: every later call answers CAS_ER_COMMUNICATION
  int row_count = 0;  // rows of the last statement
  ~Connection() { sqlite3_close_v2(db); }
};

using Row = std::vector<std::optional<std::string>>;

// One prepared statement. A select's rows are all read when it runs.
struct Request {
  int con = 0;
  sqlite3_stmt *stmt = nullptr;
  std::vector<T_CCI_COL_INFO> columns;
  bool executed = false;
  std::vector<Row> rows;
  int cursor = 0;   // row under the cursor, from 1; 0 before the first
  int fetched = 0;  // row cci_get_data reads; 0 none
  ~Request() { sqlite3_finalize(stmt); }
};

// Every handle of the process. Each call holds the lock for its whole run.
struct Registry {
  std::mutex mutex;
  int next = 1;
  std::map<int, std::unique_ptr<Connection>> connections;
  std::map<int, std::unique_ptr<Request>> requests;

  Connection *FindConnection(int handle);
  Request *FindRequest(int handle);
};
Registry &Handles();

// Fills err (when given) with code and its message, detail in brackets.
// Returns code.
int SetError(T_CCI_ERROR *err, int code, const std::string &detail = "");

// The code of a failed SQLite call, with err filled.
int SqliteError(T_CCI_ERROR *err, sqlite3 *db, int rc);

// A failure a test armed for call, with err filled; lost-connection codes
// drop con. Returns the code, or 0 when none was armed.
int TakeArmed(const char *call, Connection *con, T_CCI_ERROR *err);

// The check every call on a connection makes first. Returns 0, or the code
// of a connection that is unknown or lost, with err filled.
int CheckConnection(Connection *con, T_CCI_ERROR *err);

}  // namespace cci_standin

#endif
