// Requests of the CUBRID CCI stand-in: prepare, execute, describe and walk
// a select's rows over SQLite.
#include "cci_handles.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string_view>

using namespace cci_standin;

namespace {

// Declared type words and the precision and scale a column reports.
struct TypeRow {
  std::string_view word;
  int precision;  // when the declaration gives none
  short scale;
  bool sized;     // the declaration gives precision (and scale)
};
constexpr int kStringPrecision = 1073741823;  // the longest character string
// Rows marked sized take their precision and scale from the declaration: VARCHAR(64) gives 64, and
// NUMERIC(10,2) gives 10 and 2. Without a size, the table values apply, so a bare CHAR gives 1.
// Unsized types always report the table value: INTEGER gives 10.
constexpr TypeRow kTypes[] = {
    {"VARCHAR", kStringPrecision, 0, true}, {"STRING", kStringPrecision, 0, false},
    {"CHAR", 1, 0, true},                   {"NCHAR", 1, 0, true},
    {"NVARCHAR", kStringPrecision, 0, true}, {"NUMERIC", 15, 0, true},
    {"DECIMAL", 15, 0, true},               {"INTEGER", 10, 0, false},
    {"INT", 10, 0, false},                  {"BIGINT", 19, 0, false},
    {"SMALLINT", 5, 0, false},              {"SHORT", 5, 0, false},
    {"FLOAT", 7, 0, false},                 {"REAL", 7, 0, false},
    {"DOUBLE", 15, 0, false},               {"DATE", 10, 0, false},
    {"TIME", 8, 0, false},                  {"DATETIME", 23, 0, false},
    {"TIMESTAMP", 19, 0, false},
};

T_CCI_COL_INFO Describe(sqlite3_stmt *stmt, int i) {
  const kvt_sqlite_core::DeclType decl = kvt_sqlite_core::ParseDeclType(sqlite3_column_decltype(stmt, i));
  const auto *row = std::ranges::find(kTypes, std::string_view(decl.word), &TypeRow::word);
  T_CCI_COL_INFO info{};
  // An expression has no declared type and reports no precision; an unknown
  // type reports the longest string.
  if (row == std::end(kTypes)) {
    // A declared type that is not in the table, such as TEXT, reports kStringPrecision.
    info.precision = decl.word.empty() ? 0 : kStringPrecision;
  } else {
    info.precision = row->sized && decl.first >= 0 ? decl.first : row->precision;
    // The declared scale is capped at SHRT_MAX so it fits the short field.
    info.scale = row->sized && decl.second >= 0 ? static_cast<short>(std::min(decl.second, SHRT_MAX)) : row->scale;
  }
  // The column name is cut to fit the 256-byte col_name.
  std::snprintf(info.col_name, sizeof info.col_name, "%s", sqlite3_column_name(stmt, i));
  return info;
}

// A call on a request: the registry stays locked while it runs; code is 0
// when the request, its connection and the call's switch let it go on.
struct RequestCall {
  // The lock is moved out to the caller, so the registry stays locked until the RequestCall is
  // destroyed, that is, for the rest of the calling function.
  std::unique_lock<std::mutex> lock;
  Request *req = nullptr;
  Connection *con = nullptr;
  int code = 0;
};

// The checks run in order: unknown request (CCI_ER_REQ_HANDLE), then a connection that is unknown
// or lost, then the armed switch. An armed failure is used up only when the request and its
// connection are usable.
RequestCall StartRequestCall(int req_handle, const char *call, T_CCI_ERROR *err) {
  Registry &handles = Handles();
  RequestCall c{std::unique_lock(handles.mutex)};
  c.req = handles.FindRequest(req_handle);
  if (c.req == nullptr) {
    c.code = SetError(err, CCI_ER_REQ_HANDLE);
    return c;
  }
  c.con = handles.FindConnection(c.req->con);
  c.code = CheckConnection(c.con, err);
  if (c.code == 0) c.code = TakeArmed(call, c.con, err);
  return c;
}

// Every row is read into memory. Each cell holds SQLite's text form, copied with its byte length;
// a NULL becomes an empty optional. On a step failure the rows read so far are discarded.
int ReadRows(Request *req, Connection *con, T_CCI_ERROR *err) {
  int rc;
  while ((rc = sqlite3_step(req->stmt)) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < sqlite3_column_count(req->stmt); ++i) {
      if (sqlite3_column_type(req->stmt, i) == SQLITE_NULL)
        row.emplace_back();
      else
        row.emplace_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(req->stmt, i)),
                                     static_cast<size_t>(sqlite3_column_bytes(req->stmt, i))));
    }
    req->rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    req->rows.clear();
    return SqliteError(err, con->db, rc);
  }
  return 0;
}

}  // namespace

// Columns are described at prepare time, so cci_get_result_info answers before any execute. On any
// failure the unique_ptr finalizes the statement and no handle is used up.
CCI_API int cci_prepare(int con_handle, const char *sql_stmt, char /*flag*/, T_CCI_ERROR *err_buf) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  Connection *con = handles.FindConnection(con_handle);
  if (int code = CheckConnection(con, err_buf); code != 0) return code;
  if (int code = TakeArmed("prepare", con, err_buf); code != 0) return code;
  if (sql_stmt == nullptr) return SetError(err_buf, CCI_ER_SYNTAX);
  auto req = std::make_unique<Request>();
  req->con = con_handle;
  const int rc = sqlite3_prepare_v2(con->db, sql_stmt, -1, &req->stmt, nullptr);
  if (rc != SQLITE_OK) return SqliteError(err_buf, con->db, rc);
  // For text that holds only whitespace or comments, SQLite returns OK with no statement.
  if (req->stmt == nullptr) return SetError(err_buf, CCI_ER_SYNTAX, "empty statement");
  for (int i = 0; i < sqlite3_column_count(req->stmt); ++i) req->columns.push_back(Describe(req->stmt, i));
  const int handle = handles.next++;
  handles.requests[handle] = std::move(req);
  return handle;
}

CCI_API int cci_execute(int req_handle, char /*flag*/, int /*max_col_size*/, T_CCI_ERROR *err_buf) {
  RequestCall call = StartRequestCall(req_handle, "execute", err_buf);
  if (call.code != 0) return call.code;
  Request *req = call.req;
  Connection *con = call.con;
  // Re-running a request starts over: the rows, cursor and fetched row are dropped. executed stays
  // false until success, so after a failed run cci_cursor refuses the request.
  sqlite3_reset(req->stmt);
  req->rows.clear();
  req->cursor = req->fetched = 0;
  req->executed = false;
  // A BEGIN runs only when no transaction is open; its result is not checked. Later statements
  // join that transaction until cci_end_tran.
  if (sqlite3_get_autocommit(con->db)) kvt_sqlite_core::Exec(con->db, "BEGIN");
  int count;
  // A statement that has result columns is treated as a select, and its count is the number of
  // rows read. Any other statement is stepped to the end and counted by sqlite3_changes.
  if (!req->columns.empty()) {
    if (int code = ReadRows(req, con, err_buf); code != 0) return code;
    count = static_cast<int>(req->rows.size());
  } else {
    int rc;
    while ((rc = sqlite3_step(req->stmt)) == SQLITE_ROW) {
    }
    // On failure, executed stays false and con->row_count keeps its previous value.
    if (rc != SQLITE_DONE) return SqliteError(err_buf, con->db, rc);
    count = sqlite3_changes(con->db);
  }
  sqlite3_reset(req->stmt);  // gives the read snapshot back
  req->executed = true;
  con->row_count = count;
  return count;
}

CCI_API T_CCI_COL_INFO *cci_get_result_info(int req_handle, int *cmd_type, int *col_count) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  // Both outputs are zeroed first, so a bad handle reports 0 columns; *cmd_type is always 0.
  if (cmd_type != nullptr) *cmd_type = 0;
  if (col_count != nullptr) *col_count = 0;
  Request *req = handles.FindRequest(req_handle);
  if (req == nullptr || req->columns.empty()) return nullptr;
  if (col_count != nullptr) *col_count = static_cast<int>(req->columns.size());
  // The pointer is into the request's own vector and stays valid until the request is closed or
  // its connection is disconnected.
  return req->columns.data();
}

CCI_API int cci_cursor(int req_handle, int offset, T_CCI_CURSOR_POS origin, T_CCI_ERROR *err_buf) {
  RequestCall call = StartRequestCall(req_handle, "cursor", err_buf);
  if (call.code != 0) return call.code;
  Request *req = call.req;
  if (!req->executed || req->columns.empty()) return SetError(err_buf, CCI_ER_REQ_HANDLE, "no executed select");
  const long rows = static_cast<long>(req->rows.size());
  long target = offset;
  // With 3 rows: FIRST with offset 1 gives row 1; CURRENT at row 2 with offset 1 gives row 3; LAST
  // with offset 1 gives row 3. LAST with offset 0 gives 4, which fails with CCI_ER_NO_MORE_DATA
  // and leaves the cursor as it was.
  if (origin == CCI_CURSOR_CURRENT) target = req->cursor + static_cast<long>(offset);
  if (origin == CCI_CURSOR_LAST) target = rows + 1 - static_cast<long>(offset);
  if (target < 1 || target > rows) return SetError(err_buf, CCI_ER_NO_MORE_DATA);
  req->cursor = static_cast<int>(target);
  return 0;
}

CCI_API int cci_fetch(int req_handle, T_CCI_ERROR *err_buf) {
  RequestCall call = StartRequestCall(req_handle, "fetch", err_buf);
  if (call.code != 0) return call.code;
  Request *req = call.req;
  // Before the first cci_cursor the cursor is 0, so fetching fails until the cursor is placed on a
  // row.
  if (req->cursor < 1 || req->cursor > static_cast<int>(req->rows.size())) return SetError(err_buf, CCI_ER_NO_MORE_DATA);
  req->fetched = req->cursor;
  return 0;
}

CCI_API int cci_get_data(int req_handle, int col_no, int type, void *value, int *indicator) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  Request *req = handles.FindRequest(req_handle);
  if (req == nullptr) return CCI_ER_REQ_HANDLE;
  // There is no CheckConnection here, so rows already fetched can still be read after the
  // connection is lost. An armed "data" failure returns its code without an error record.
  if (int code = TakeArmed("data", handles.FindConnection(req->con), nullptr); code != 0) return code;
  if (req->fetched < 1 || req->fetched > static_cast<int>(req->rows.size())) return CCI_ER_NO_ROW;
  if (col_no < 1 || col_no > static_cast<int>(req->columns.size())) return CCI_ER_COLUMN_INDEX;
  if (type != CCI_A_TYPE_STR || value == nullptr || indicator == nullptr) return CCI_ER_TYPE_CONVERSION;
  // The pointer refers to the string stored in the request and stays valid until the request runs
  // again or is freed. The indicator is the length in bytes, or -1 with a null pointer for a NULL
  // cell.
  const std::optional<std::string> &cell = req->rows[static_cast<size_t>(req->fetched - 1)][static_cast<size_t>(col_no - 1)];
  *static_cast<const char **>(value) = cell ? cell->c_str() : nullptr;
  *indicator = cell ? static_cast<int>(cell->size()) : -1;
  return 0;
}

CCI_API int cci_close_req_handle(int req_handle) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  // erase returns 1 only when the handle was registered; destroying the Request finalizes its
  // statement.
  return handles.requests.erase(req_handle) == 1 ? 0 : CCI_ER_REQ_HANDLE;
}
