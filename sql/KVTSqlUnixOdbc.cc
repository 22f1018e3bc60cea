// The ODBC backend. Every ODBC return code goes through one classifier that
// reads the first diagnostic record and decides by its SQLSTATE. A connect
// asks which database is behind the data source, so that string literals are
// written as that database reads them; values are read with SQLGetData, in
// pieces when they are long, so that none is cut.
#include "KVTSqlUnixOdbc.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTSqlBackend.h"
#include "KVTSqlLiteral.h"
#include "KVTSqlLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string_view>

namespace {

SQLCHAR *Text(const char *text) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text)); }

SQLSMALLINT TextLength(const char *text) { return static_cast<SQLSMALLINT>(std::strlen(text)); }

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kWarning = KVT_BASE_ERR_LOG_LEVEL_WARNING;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;

// Column buffers: a driver that reports no size gets kUnreportedColumnSize;
// none starts larger than kLargestFirstBuffer (a long-text column reports
// gigabytes) and a longer value makes its buffer grow.
constexpr SQLLEN kUnreportedColumnSize = 256;
constexpr SQLLEN kLargestFirstBuffer = 64 * 1024;

// Databases whose string literals take backslash escapes, by the beginning
// of the name their driver gives (SQL_DBMS_NAME), case-insensitively.
constexpr std::string_view kBackslashDatabases[] = {"MySQL", "MariaDB"};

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
    case Line::Plain: KVTSqlLogDatabaseText(inst, row.level, "unixodbc: %s %s", d.state, d.message); break;
    case Line::Down: KVTSqlLogDatabaseText(inst, row.level, "unixodbc: SQL down %s %s", d.state, d.message); break;
    case Line::DownNative:
      KVTSqlLogDatabaseText(inst, row.level, "unixodbc: SQL down %s %s[%d]", d.state, d.message,
                            static_cast<int>(d.native));
      break;
    case Line::Conversion:
      KVTSqlLogDatabaseText(inst, row.level, "unixodbc: conversion error %s %s[%d]", d.state, d.message,
                            static_cast<int>(d.native));
      break;
    case Line::Sequence:
      KVTSqlLogDatabaseText(inst, row.level, "unixodbc: sequence error %s %s", d.state, d.message);
      break;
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

// The size a column's buffer starts with: the largest of the column's
// length, display size, octet length and its type's longest text, so that
// numbers and dates come in one piece; no more than kLargestFirstBuffer.
SQLLEN ColumnTextSize(SQLHSTMT stmt, SQLUSMALLINT column) {
  SQLLEN largest = TypeTextSizeOf(stmt, column);
  for (SQLUSMALLINT field : {SQLUSMALLINT{SQL_COLUMN_LENGTH}, SQLUSMALLINT{SQL_DESC_DISPLAY_SIZE},
                             SQLUSMALLINT{SQL_DESC_OCTET_LENGTH}})
    largest = std::max(largest, ColumnAttribute(stmt, column, field));
  if (largest <= 0) largest = kUnreportedColumnSize;
  return std::min(largest, kLargestFirstBuffer) + 1;
}

void FreeBuffers(KVTSqlUnixOdbcConn *conn) {
  if (conn->buffers == nullptr) return;
  for (SQLSMALLINT i = 0; i < conn->columns; ++i)
    if (conn->buffers[i] != nullptr) KVTBaseMemoryFree(conn->buffers[i]);
  KVTBaseMemoryFree(conn->buffers);
  conn->buffers = nullptr;
  conn->sizes = nullptr;
  conn->columns = 0;
}

// The column texts of one select: the row's pointers (and the final NULL)
// with the buffers' sizes in one tracked block, each text in a block of its
// own that grows when a value needs more.
bool MakeBuffers(KVTSqlUnixOdbcConn *conn, SQLSMALLINT columns) {
  const size_t n = static_cast<size_t>(columns);
  const size_t head = (n + 1) * sizeof(char *) + n * sizeof(SQLLEN);
  auto *block = static_cast<char *>(KVTBaseMemoryMalloc(head));
  if (block == nullptr) return false;
  std::memset(block, 0, head);
  conn->buffers = reinterpret_cast<char **>(block);
  conn->sizes = reinterpret_cast<SQLLEN *>(block + (n + 1) * sizeof(char *));
  conn->columns = columns;
  for (size_t i = 0; i < n; ++i) {
    conn->sizes[i] = ColumnTextSize(conn->stmt, static_cast<SQLUSMALLINT>(i + 1));
    conn->buffers[i] = static_cast<char *>(KVTBaseMemoryMalloc(static_cast<size_t>(conn->sizes[i])));
    if (conn->buffers[i] == nullptr) {
      FreeBuffers(conn);
      return false;
    }
    conn->buffers[i][0] = '\0';
  }
  return true;
}

// Makes column i's buffer hold size bytes, keeping its first kept bytes.
bool GrowBuffer(KVTSqlUnixOdbcConn *conn, size_t i, SQLLEN size, SQLLEN kept) {
  auto *grown = static_cast<char *>(KVTBaseMemoryMalloc(static_cast<size_t>(size)));
  if (grown == nullptr) {
    KVTBaseErrLogPrint(kError, "unixodbc: no memory for a value of %lld bytes in column %d",
                       static_cast<long long>(size - 1), static_cast<int>(i + 1));
    return false;
  }
  std::memcpy(grown, conn->buffers[i], static_cast<size_t>(kept));
  KVTBaseMemoryFree(conn->buffers[i]);
  conn->buffers[i] = grown;
  conn->sizes[i] = size;
  return true;
}

// Reads column i of the fetched row whole into its buffer: a value longer
// than the buffer comes in pieces, the buffer growing to the length the
// driver gives (or doubling when it gives none). A NULL reads as the empty
// text. Returns 0, or a failure, never a cut value.
int ReadColumn(KVTSqlUnixOdbcConn *conn, size_t i) {
  const auto column = static_cast<SQLUSMALLINT>(i + 1);
  SQLLEN filled = 0;
  for (;;) {
    const SQLLEN room = conn->sizes[i] - filled;
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(conn->stmt, column, SQL_C_CHAR, conn->buffers[i] + filled, room, &indicator);
    if (rc == SQL_NO_DATA && filled > 0) return 0;  // the last piece filled the buffer exactly
    if (rc == SQL_SUCCESS || (rc == SQL_SUCCESS_WITH_INFO && indicator != SQL_NO_TOTAL && indicator < room)) {
      if (indicator == SQL_NULL_DATA) conn->buffers[i][0] = '\0';
      return 0;
    }
    if (rc != SQL_SUCCESS_WITH_INFO) {
      const int result = Classify(rc, conn, true);
      KVTBaseErrLogPrint(kError, "unixodbc: cannot read column %d of the row", static_cast<int>(column));
      return result != 0 ? result : KVT_SQL_RESULT_FAIL;
    }
    filled += room - 1;  // a piece and its terminator; the rest follows
    const SQLLEN rest = indicator == SQL_NO_TOTAL ? conn->sizes[i] : indicator - (room - 1);
    if (!GrowBuffer(conn, i, filled + rest + 1, filled)) return KVT_SQL_RESULT_FAIL;
  }
}

bool BackslashDatabase(const char *dbms) {
  return std::ranges::any_of(kBackslashDatabases, [&](std::string_view name) {
    return strncasecmp(dbms, name.data(), name.size()) == 0;
  });
}

// Reads the MySQL-family session's answers to kKVTSqlMysqlFamilySessionQuery
// into charset and mode. Returns false when the session does not answer.
bool ReadMysqlFamilySession(KVTSqlUnixOdbcConn *conn, char (&charset)[KVT_SQL_NAME_SIZE], char (&mode)[1024]) {
  SQLLEN length = 0;
  bool read = Classify(SQLExecDirect(conn->stmt, Text(kKVTSqlMysqlFamilySessionQuery), SQL_NTS), conn, true) == 0 &&
              SQLFetch(conn->stmt) == SQL_SUCCESS &&
              SQL_SUCCEEDED(SQLGetData(conn->stmt, 1, SQL_C_CHAR, charset, sizeof charset, &length)) &&
              length >= 0 && length < static_cast<SQLLEN>(sizeof charset) &&
              SQL_SUCCEEDED(SQLGetData(conn->stmt, 2, SQL_C_CHAR, mode, sizeof mode, &length)) &&
              length < static_cast<SQLLEN>(sizeof mode);
  SQLFreeStmt(conn->stmt, SQL_CLOSE);
  return read;
}

// Learns how the database behind the data source reads string literals.
// Returns false, with the line saying why, when it cannot be told: a literal
// then could not be written safely.
bool LearnLiteralRules(KVTSqlInstance *inst, KVTSqlUnixOdbcConn *conn, const char *dbms) {
  KVTBaseErrLogPrint(kDebug, "unixodbc: the database behind %s is [%s]", inst->server, dbms);
  KVTSqlLiteralRules rules{};
  rules.dialect = KVT_SQL_LITERAL_QUOTES;
  if (BackslashDatabase(dbms)) {
    char charset[KVT_SQL_NAME_SIZE] = "", mode[1024] = "";
    if (!ReadMysqlFamilySession(conn, charset, mode)) {
      KVTSqlLogDatabaseText(inst, kError, "unixodbc: cannot read the session's character set of %s - %s",
                            inst->server, conn->error);
      return false;
    }
    if (!KVTSqlMysqlFamilyRules("unixodbc", charset, mode, &rules)) return false;
  }
  KVTSqlLearnLiteralRules(inst, rules);
  return true;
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

int Select(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) {
  if (int result = KVTSqlUnixOdbcQuery(inst, sock, statement); result != 0) return result;
  KVTSqlUnixOdbcConn *conn = ConnOf(sock);
  const int columns = KVTSqlUnixOdbcNumFields(sock);
  if (columns < 0) return -1;
  if (!MakeBuffers(conn, static_cast<SQLSMALLINT>(columns))) {
    KVTBaseErrLogPrint(kError, "unixodbc: no memory for the buffers of %d columns", columns);
    return -1;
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
    KVTSqlLogDatabaseText(inst, kError, "unixodbc: connection failed - %s", conn->error);
    return ConnectFailed(conn, nullptr);
  }
  conn->connected = 1;
  char dbms[KVT_SQL_NAME_SIZE] = "";
  if (Classify(SQLGetInfo(conn->dbc, SQL_DBMS_NAME, dbms, sizeof dbms, nullptr), conn, true) != 0) {
    KVTSqlLogDatabaseText(inst, kError, "unixodbc: cannot tell the database behind %s - %s", inst->server,
                          conn->error);
    return ConnectFailed(conn, nullptr);
  }
  if (Classify(SQLAllocHandle(SQL_HANDLE_STMT, conn->dbc, &conn->stmt), conn, true) != 0)
    return ConnectFailed(conn, "unixodbc: can't allocate the statement");
  if (!LearnLiteralRules(inst, conn, dbms)) return ConnectFailed(conn, nullptr);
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

int KVTSqlUnixOdbcSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  return Select(inst, sock, statement);
}

int KVTSqlUnixOdbcFetchRow(KVTSqlSocket *sock) noexcept {
  KVTSqlUnixOdbcConn *conn = ConnOf(sock);
  if (sock != nullptr) sock->row = nullptr;
  if (conn == nullptr || conn->stmt == SQL_NULL_HSTMT) return NotConnected();
  const SQLRETURN rc = SQLFetch(conn->stmt);
  if (rc == SQL_NO_DATA) return 0;
  if (int result = Classify(rc, conn, true); result != 0) return LostOrAnswer(result);
  for (size_t i = 0; i < static_cast<size_t>(conn->columns); ++i)
    if (int result = ReadColumn(conn, i); result != 0) return LostOrAnswer(result);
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
    KVTSqlUnixOdbcSelectQuery,  nullptr,                          nullptr,  // a text is one statement
};
