// The ODBC backend. Every ODBC return code goes through one classifier that
// reads the first diagnostic record and decides by its SQLSTATE.
#include "KVTSqlUnixOdbc.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseGuard.h"
#include "KVTBaseMemory.h"
#include "KVTSqlBackend.h"
#include "KVTSqlLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

using kvt::base::Guarded;

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kWarning = KVT_BASE_ERR_LOG_LEVEL_WARNING;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;

// Column buffers: a driver that reports no size gets kUnreportedColumnSize;
// long-text columns are held to kMaxColumnSize (longer values are cut, with a warning).
constexpr SQLLEN kUnreportedColumnSize = 256;
constexpr SQLLEN kMaxColumnSize = 1 << 20;

// The first diagnostic record of a call.
struct Diagnostic {
  char state[6] = "";
  SQLINTEGER native = 0;
  char message[SQL_MAX_MESSAGE_LENGTH] = "";
};

enum class Line { None, Plain, Down, DownNative, Conversion, Sequence };

struct StateRow {
  bool (*matches)(std::string_view state, SQLINTEGER native);
  Line line;
  int level;
  int result;
};

bool Class(std::string_view state, std::string_view cls) { return state.substr(0, cls.size()) == cls; }

// Tested in order; the first row that matches decides. A state outside the
// table (syntax and access errors of class 42, driver manager errors of class
// IM, a failure without any record) is a failure.
constexpr StateRow kStates[] = {
    {[](std::string_view s, SQLINTEGER) { return Class(s, "00"); }, Line::None, 0, 0},
    {[](std::string_view s, SQLINTEGER) { return Class(s, "01"); }, Line::Plain, kInfo, 0},
    {[](std::string_view s, SQLINTEGER) { return Class(s, "08"); }, Line::Down, kError, 1},
    {[](std::string_view s, SQLINTEGER) { return Class(s, "0"); }, Line::Plain, kError, -1},
    {[](std::string_view s, SQLINTEGER) { return s == "22002"; }, Line::Plain, kWarning, 0},
    {[](std::string_view s, SQLINTEGER) { return Class(s, "2"); }, Line::Plain, kError, -1},
    {[](std::string_view s, SQLINTEGER n) { return s == "HY000" && n == -302; }, Line::Conversion, kError, -1},
    {[](std::string_view s, SQLINTEGER) { return s == "HY000"; }, Line::DownNative, kError, 1},
    {[](std::string_view s, SQLINTEGER) { return s == "HY010"; }, Line::Sequence, kInfo, -1},
    {[](std::string_view s, SQLINTEGER) { return Class(s, "H"); }, Line::None, 0, -1},
    {[](std::string_view, SQLINTEGER) { return true; }, Line::Plain, kError, -1},
};

// The handle that the record's last call went to: the innermost one it has.
void InnermostHandle(const KVTSqlUnixOdbcConn *conn, SQLSMALLINT *type, SQLHANDLE *handle) {
  if (conn->stmt != SQL_NULL_HSTMT) {
    *type = SQL_HANDLE_STMT, *handle = conn->stmt;
  } else if (conn->dbc != SQL_NULL_HDBC) {
    *type = SQL_HANDLE_DBC, *handle = conn->dbc;
  } else {
    *type = SQL_HANDLE_ENV, *handle = conn->env;
  }
}

// Reads the first diagnostic record without consuming it; empty texts when there is none.
Diagnostic FirstDiagnostic(const KVTSqlUnixOdbcConn *conn) {
  Diagnostic d;
  SQLSMALLINT type;
  SQLHANDLE handle;
  InnermostHandle(conn, &type, &handle);
  if (handle == SQL_NULL_HANDLE) return d;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, reinterpret_cast<SQLCHAR *>(d.state), &d.native,
                                   reinterpret_cast<SQLCHAR *>(d.message), sizeof d.message, &length))) {
    d = Diagnostic{};
  }
  return d;
}

void LogState(const KVTSqlUnixOdbcConn *conn, const StateRow &row, const Diagnostic &d) {
  const KVTSqlInstance *inst = conn->inst;
  switch (row.line) {
    case Line::None: break;
    case Line::Plain: KVTSqlLogMasked(inst, row.level, "unixodbc: %s %s", d.state, d.message); break;
    case Line::Down: KVTSqlLogMasked(inst, row.level, "unixodbc: SQL down %s %s", d.state, d.message); break;
    case Line::DownNative:
      KVTSqlLogMasked(inst, row.level, "unixodbc: SQL down %s %s[%d]", d.state, d.message, static_cast<int>(d.native));
      break;
    case Line::Conversion:
      KVTSqlLogMasked(inst, row.level, "unixodbc: conversion error %s %s[%d]", d.state, d.message,
                      static_cast<int>(d.native));
      break;
    case Line::Sequence: KVTSqlLogMasked(inst, row.level, "unixodbc: sequence error %s %s", d.state, d.message); break;
  }
}

// The classifier. record_error keeps the diagnostic as the socket's error
// text; the count calls leave the statement's own error in place.
int Classify(SQLRETURN rc, KVTSqlUnixOdbcConn *conn, bool record_error) {
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) return 0;
  if (rc == SQL_NO_DATA) return 0;  // a statement that touched no row: no diagnostic, no error
  const Diagnostic d = FirstDiagnostic(conn);
  if (record_error) std::snprintf(conn->error, sizeof conn->error, "%s %s", d.state, d.message);
  const StateRow &row = *std::ranges::find_if(kStates, [&](const StateRow &r) { return r.matches(d.state, d.native); });
  LogState(conn, row, d);
  return row.result;
}

// The longest text of a value of each number and date type (ODBC's display
// sizes), for drivers that report less: the SQLite driver leaves out the sign
// of an integer. Decimal and numeric columns take their precision plus 2.
struct TypeTextSize {
  SQLSMALLINT type;
  SQLLEN size;
};
constexpr TypeTextSize kTypeTextSizes[] = {
    {SQL_BIT, 1},          {SQL_TINYINT, 4},      {SQL_SMALLINT, 6},       {SQL_INTEGER, 11},
    {SQL_BIGINT, 20},      {SQL_REAL, 14},        {SQL_FLOAT, 24},         {SQL_DOUBLE, 24},
    {SQL_TYPE_DATE, 10},   {SQL_TYPE_TIME, 18},   {SQL_TYPE_TIMESTAMP, 29}, {SQL_DATE, 10},
    {SQL_TIME, 18},        {SQL_TIMESTAMP, 29},   {SQL_GUID, 36},
};

SQLLEN ColumnAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field) {
  SQLLEN value = 0;
  if (!SQL_SUCCEEDED(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &value))) return 0;
  return value;
}

SQLLEN TypeTextSizeOf(SQLHSTMT stmt, SQLUSMALLINT column) {
  const auto type = static_cast<SQLSMALLINT>(ColumnAttribute(stmt, column, SQL_DESC_CONCISE_TYPE));
  if (type == SQL_DECIMAL || type == SQL_NUMERIC) return ColumnAttribute(stmt, column, SQL_DESC_PRECISION) + 2;
  const auto *row = std::ranges::find(kTypeTextSizes, type, &TypeTextSize::type);
  return row != std::end(kTypeTextSizes) ? row->size : 0;
}

// The size to bind a column's text with: the largest of the column's length,
// display size, octet length and its type's longest text, so that numbers and
// dates are never cut.
SQLLEN ColumnTextSize(SQLHSTMT stmt, SQLUSMALLINT column) {
  SQLLEN largest = TypeTextSizeOf(stmt, column);
  for (SQLUSMALLINT field : {SQLUSMALLINT{SQL_COLUMN_LENGTH}, SQLUSMALLINT{SQL_DESC_DISPLAY_SIZE},
                             SQLUSMALLINT{SQL_DESC_OCTET_LENGTH}})
    largest = std::max(largest, ColumnAttribute(stmt, column, field));
  if (largest <= 0) largest = kUnreportedColumnSize;
  return std::min(largest, kMaxColumnSize) + 1;
}

// The column buffers of one select live in one tracked block: the row's
// pointers (and the final NULL), the lengths, the sizes, then the texts.
bool MakeBuffers(KVTSqlUnixOdbcConn *conn, SQLSMALLINT columns) {
  const size_t n = static_cast<size_t>(columns);
  std::vector<SQLLEN> sizes(n);
  SQLLEN sizes_total = 0;
  for (size_t i = 0; i < n; ++i) {
    sizes[i] = ColumnTextSize(conn->stmt, static_cast<SQLUSMALLINT>(i + 1));
    sizes_total += sizes[i];
  }
  const size_t head = (n + 1) * sizeof(char *) + 2 * n * sizeof(SQLLEN);
  auto *block = static_cast<char *>(KVTBaseMemoryMalloc(head + static_cast<size_t>(sizes_total)));
  if (block == nullptr) return false;
  conn->buffers = reinterpret_cast<char **>(block);
  conn->lengths = reinterpret_cast<SQLLEN *>(block + (n + 1) * sizeof(char *));
  conn->sizes = conn->lengths + n;
  conn->columns = columns;
  char *text = block + head;
  for (size_t i = 0; i < n; ++i) {
    conn->sizes[i] = sizes[i];
    conn->lengths[i] = 0;
    conn->buffers[i] = text;
    text[0] = '\0';
    text += conn->sizes[i];
  }
  conn->buffers[n] = nullptr;
  return true;
}

// Unbinds first: the driver must never write into a freed buffer.
void FreeBuffers(KVTSqlUnixOdbcConn *conn) {
  if (conn->buffers == nullptr) return;
  if (conn->stmt != SQL_NULL_HSTMT) SQLFreeStmt(conn->stmt, SQL_UNBIND);
  KVTBaseMemoryFree(conn->buffers);
  conn->buffers = nullptr;
  conn->lengths = nullptr;
  conn->sizes = nullptr;
  conn->columns = 0;
}

// Frees every handle the record still holds, innermost first.
void ReleaseHandles(KVTSqlUnixOdbcConn *conn) {
  FreeBuffers(conn);
  if (conn->stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, conn->stmt);
  if (conn->connected) SQLDisconnect(conn->dbc);
  if (conn->dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, conn->dbc);
  if (conn->env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, conn->env);
  conn->stmt = SQL_NULL_HSTMT;
  conn->dbc = SQL_NULL_HDBC;
  conn->env = SQL_NULL_HENV;
  conn->connected = 0;
}

using Record = KVTSqlConnRecord<KVTSqlUnixOdbcConn, ReleaseHandles>;

KVTSqlUnixOdbcConn *ConnOf(KVTSqlSocket *sock) { return Record::Of(sock); }

// A connect step that failed: its line (when given), and nothing held.
int ConnectFailed(KVTSqlUnixOdbcConn *conn, const char *line) {
  if (line != nullptr) KVTBaseErrLogPrint(kError, "%s", line);
  ReleaseHandles(conn);
  return -1;
}

int NotConnected() {
  KVTBaseErrLogPrint(kError, "unixodbc: socket not connected");
  return KVT_SQL_RESULT_DOWN;
}

int LostOrAnswer(int result) {
  if (result == KVT_SQL_RESULT_DOWN) KVTBaseErrLogPrint(kInfo, "unixodbc: unixodbc will attempt to reconnect");
  return result;
}

SQLCHAR *Text(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

SQLSMALLINT TextLength(const char *text) { return static_cast<SQLSMALLINT>(std::strlen(text)); }

int Select(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) {
  if (int result = KVTSqlUnixOdbcQuery(inst, sock, statement); result != 0) return result;
  KVTSqlUnixOdbcConn *conn = ConnOf(sock);
  const int columns = KVTSqlUnixOdbcNumFields(sock);
  if (columns < 0) return -1;
  if (!MakeBuffers(conn, static_cast<SQLSMALLINT>(columns))) {
    KVTBaseErrLogPrint(kError, "unixodbc: no memory for the buffers of %d columns", columns);
    return -1;
  }
  for (SQLSMALLINT i = 0; i < conn->columns; ++i) {
    const SQLRETURN rc = SQLBindCol(conn->stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, conn->buffers[i],
                                    conn->sizes[i], &conn->lengths[i]);
    if (int result = Classify(rc, conn, true); result != 0) {
      FreeBuffers(conn);
      return result;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

int KVTSqlUnixOdbcState(SQLRETURN rc, KVTSqlUnixOdbcConn *conn) noexcept {
  if (conn == nullptr) return -1;
  return Classify(rc, conn, true);
}

int KVTSqlUnixOdbcInitSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  KVTSqlUnixOdbcConn *conn = Record::Prepare(inst, sock);
  if (conn == nullptr) return -1;
  if (Classify(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &conn->env), conn, true) != 0)
    return ConnectFailed(conn, "unixodbc: can't allocate environment handle");
  if (Classify(SQLSetEnvAttr(conn->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
               conn, true) != 0)
    return ConnectFailed(conn, "unixodbc: can't register ODBC version");
  if (Classify(SQLAllocHandle(SQL_HANDLE_DBC, conn->env, &conn->dbc), conn, true) != 0)
    return ConnectFailed(conn, "unixodbc: can't allocate connection handle");
  const SQLRETURN rc = SQLConnect(conn->dbc, Text(inst->server), TextLength(inst->server), Text(inst->login),
                                  TextLength(inst->login), Text(inst->password), TextLength(inst->password));
  if (Classify(rc, conn, true) != 0) {
    KVTSqlLogMasked(inst, kError, "unixodbc: connection failed - %s", conn->error);
    return ConnectFailed(conn, nullptr);
  }
  conn->connected = 1;
  if (Classify(SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &conn->stmt), conn, true) != 0)
    return ConnectFailed(conn, "unixodbc: can't allocate the statement");
  KVTBaseErrLogPrint(kInfo, "unixodbc: starting connect to unixodbc server for #%d", static_cast<int>(sock->id));
  return 0;
}

int KVTSqlUnixOdbcCloseSocket(KVTSqlSocket *sock) noexcept { return Record::Close(sock); }

int KVTSqlUnixOdbcDestroySocket(KVTSqlSocket *sock) noexcept { return Record::Destroy(sock); }

int KVTSqlUnixOdbcQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  KVTSqlUnixOdbcConn *conn = ConnOf(sock);
  if (inst->log_queries) KVTSqlLogMasked(inst, kDebug, "unixodbc: query[%s]", statement);
  if (conn == nullptr || conn->stmt == SQL_NULL_HSTMT) return NotConnected();
  // A select that was never finished: its cursor would refuse the statement.
  KVTSqlUnixOdbcFinishSelectQuery(sock);
  conn->error[0] = '\0';
  const auto length = static_cast<SQLINTEGER>(std::strlen(statement));
  return LostOrAnswer(Classify(SQLExecDirect(conn->stmt, Text(statement), length), conn, true));
}

// The only work of the backend that can throw: the column sizes are gathered
// in a vector. A refused allocation comes before the buffers are made.
int KVTSqlUnixOdbcSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  return Guarded(__func__, KVT_SQL_RESULT_FAIL, [&] { return Select(inst, sock, statement); });
}

int KVTSqlUnixOdbcFetchRow(KVTSqlSocket *sock) noexcept {
  KVTSqlUnixOdbcConn *conn = ConnOf(sock);
  if (sock != nullptr) sock->row = nullptr;
  if (conn == nullptr || conn->stmt == SQL_NULL_HSTMT) return NotConnected();
  const SQLRETURN rc = SQLFetch(conn->stmt);
  if (rc == SQL_NO_DATA) return 0;
  if (int result = Classify(rc, conn, true); result != 0) return LostOrAnswer(result);
  for (SQLSMALLINT i = 0; i < conn->columns; ++i) {
    const SQLLEN length = conn->lengths[i];
    if (length == SQL_NULL_DATA) {
      conn->buffers[i][0] = '\0';  // NULL reads as the empty text, not as the last row's value
    } else if (length == SQL_NO_TOTAL || length >= conn->sizes[i]) {
      KVTBaseErrLogPrint(kWarning, "unixodbc: column %d cut to %d bytes", i + 1,
                         static_cast<int>(conn->sizes[i] - 1));
    }
  }
  sock->row = conn->buffers;
  return 0;
}

int KVTSqlUnixOdbcFreeResult(KVTSqlSocket *sock) noexcept {
  if (KVTSqlUnixOdbcConn *conn = ConnOf(sock); conn != nullptr) FreeBuffers(conn);
  if (sock != nullptr) sock->row = nullptr;
  return 0;
}

int KVTSqlUnixOdbcFinishQuery(KVTSqlSocket *sock) noexcept {
  if (KVTSqlUnixOdbcConn *conn = ConnOf(sock); conn != nullptr && conn->stmt != SQL_NULL_HSTMT)
    SQLFreeStmt(conn->stmt, SQL_CLOSE);
  return 0;
}

int KVTSqlUnixOdbcFinishSelectQuery(KVTSqlSocket *sock) noexcept {
  KVTSqlUnixOdbcFreeResult(sock);
  return KVTSqlUnixOdbcFinishQuery(sock);
}

int KVTSqlUnixOdbcNumFields(KVTSqlSocket *sock) noexcept {
  KVTSqlUnixOdbcConn *conn = ConnOf(sock);
  if (conn == nullptr || conn->stmt == SQL_NULL_HSTMT) return -1;
  SQLSMALLINT columns = 0;
  if (Classify(SQLNumResultCols(conn->stmt, &columns), conn, true) != 0) return -1;
  return columns;
}

int64_t KVTSqlUnixOdbcNumRows(KVTSqlSocket *sock) noexcept { return KVTSqlUnixOdbcAffectedRows(sock); }

int64_t KVTSqlUnixOdbcAffectedRows(KVTSqlSocket *sock) noexcept {
  KVTSqlUnixOdbcConn *conn = ConnOf(sock);
  if (conn == nullptr || conn->stmt == SQL_NULL_HSTMT) return -1;
  SQLLEN rows = 0;
  if (Classify(SQLRowCount(conn->stmt, &rows), conn, false) != 0) return -1;
  return rows;
}

const char *KVTSqlUnixOdbcError(KVTSqlSocket *sock) noexcept {
  KVTSqlUnixOdbcConn *conn = ConnOf(sock);
  if (conn == nullptr) return "no connection to db";
  if (conn->error[0] == '\0') {
    const Diagnostic d = FirstDiagnostic(conn);
    if (d.state[0] != '\0') std::snprintf(conn->error, sizeof conn->error, "%s %s", d.state, d.message);
  }
  return conn->error;
}

}  // extern "C"

const KVTSqlBackend KVTSqlUnixOdbcBackend = {
    KVTSqlUnixOdbcInitSocket,   KVTSqlUnixOdbcCloseSocket,        KVTSqlUnixOdbcDestroySocket,
    KVTSqlUnixOdbcQuery,        KVTSqlUnixOdbcSelectQuery,        KVTSqlUnixOdbcFetchRow,
    KVTSqlUnixOdbcFinishQuery,  KVTSqlUnixOdbcFinishSelectQuery,  KVTSqlUnixOdbcNumFields,
    KVTSqlUnixOdbcNumRows,      KVTSqlUnixOdbcAffectedRows,       KVTSqlUnixOdbcError,
};
