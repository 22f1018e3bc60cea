// The CUBRID backend. Each statement gets its own request handle (the one
// before it is closed first); the column buffers of a select start at the
// column's precision and grow when a value needs more, so no value is cut.
#include "KVTSqlCubrid.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseGuard.h"
#include "KVTBaseMemory.h"
#include "KVTSqlBackend.h"
#include "KVTSqlLog.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

using kvt::base::Guarded;

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;

// Codes that mean the broker connection is lost; every other failure is a
// plain failure.
constexpr int kLostConnection[] = {CAS_ER_COMMUNICATION, CAS_ER_CONNECTION_CLOSED};

// A column buffer starts at precision + scale + 2 bytes, but no larger than
// this (a string column reports a precision of about 1 GiB); a longer value
// makes its buffer grow.
constexpr int64_t kLargestFirstBuffer = 4096;

bool Lost(int code) { return std::ranges::find(kLostConnection, code) != std::end(kLostConnection); }

void FreeBuffers(KVTSqlCubridConn *conn) {
  if (conn->buffers != nullptr) {
    for (int i = 0; i < conn->num_cols; ++i)
      if (conn->buffers[i] != nullptr) KVTBaseMemoryFree(conn->buffers[i]);
    KVTBaseMemoryFree(conn->buffers);
  }
  if (conn->sizes != nullptr) KVTBaseMemoryFree(conn->sizes);
  conn->buffers = nullptr;
  conn->sizes = nullptr;
}

void CloseRequest(KVTSqlCubridConn *conn) {
  FreeBuffers(conn);
  if (conn->req > 0) cci_close_req_handle(conn->req);
  conn->req = 0;
}

// Gives back whatever the record still holds, so that reusing or freeing it
// never leaks a select, a request or a connection.
void ReleaseConnection(KVTSqlCubridConn *conn) {
  CloseRequest(conn);
  if (conn->con > 0) {
    T_CCI_ERROR error{};
    cci_disconnect(conn->con, &error);
  }
  conn->con = 0;
}

using Record = KVTSqlConnRecord<KVTSqlCubridConn, ReleaseConnection>;

KVTSqlCubridConn *ConnOf(KVTSqlSocket *sock) { return Record::Of(sock); }

bool Connected(const KVTSqlCubridConn *conn) { return conn != nullptr && conn->con > 0; }

int NotConnected() {
  KVTBaseErrLogPrint(kError, "cubrid: socket not connected");
  return KVT_SQL_RESULT_DOWN;
}

void EndTransaction(const KVTSqlCubridConn *conn, char how) {
  T_CCI_ERROR error{};
  cci_end_tran(conn->con, how, &error);
}

// After a failed statement step: a lost connection asks for the reconnect;
// anything else is rolled back, so that a failed statement leaves nothing
// for a later commit.
int AfterFailure(KVTSqlCubridConn *conn, int code, const char *operation) {
  if (Lost(code)) {
    KVTBaseErrLogPrint(kInfo, "cubrid: %s will attempt to reconnect", operation);
    return KVT_SQL_RESULT_DOWN;
  }
  EndTransaction(conn, CCI_TRAN_ROLLBACK);
  return KVT_SQL_RESULT_FAIL;
}

// The broker's port: decimal digits only, 1 to 65535; -1 otherwise.
int PortOf(const char *text) {
  const char *end = text + std::strlen(text);
  int port = 0;
  const auto [stop, error] = std::from_chars(text, end, port);
  if (error != std::errc{} || stop != end || port < 1 || port > 65535) return -1;
  return port;
}

// Logs the statement, checks the connection, closes the request before it
// and prepares. Returns 0, or the statement's answer when it cannot go on.
int Start(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement, const char *operation) {
  KVTSqlCubridConn *conn = ConnOf(sock);
  if (inst->log_queries) KVTSqlLogMasked(inst, kDebug, "cubrid: query[%s]", statement);
  if (!Connected(conn)) return NotConnected();
  CloseRequest(conn);
  sock->row = nullptr;
  T_CCI_ERROR error{};
  const int req = cci_prepare(conn->con, statement, 0, &error);
  if (req < 0) {
    conn->last_code = req;
    KVTSqlLogDatabaseText(inst, kError, "cubrid: prepare error - %d: %s - %s", req, error.err_msg, statement);
    return AfterFailure(conn, req, operation);
  }
  conn->req = req;
  return KVT_SQL_RESULT_OK;
}

// Runs the prepared request. Returns 0, or the code with its line logged.
int Execute(KVTSqlInstance *inst, KVTSqlCubridConn *conn, const char *statement) {
  T_CCI_ERROR error{};
  conn->last_code = cci_execute(conn->req, 0, 0, &error);
  if (conn->last_code >= 0) return 0;
  KVTSqlLogDatabaseText(inst, kError, "cubrid: execute error - %d: %s - %s", conn->last_code, error.err_msg,
                        statement);
  return conn->last_code;
}

bool MakeBuffers(KVTSqlCubridConn *conn, const T_CCI_COL_INFO *info, int n) {
  const auto entries = static_cast<size_t>(n) + 1;
  conn->num_cols = n;
  conn->buffers = static_cast<char **>(KVTBaseMemoryMalloc(entries * sizeof(char *)));
  conn->sizes = static_cast<int *>(KVTBaseMemoryMalloc(entries * sizeof(int)));
  bool made = conn->buffers != nullptr && conn->sizes != nullptr;
  if (made) std::memset(conn->buffers, 0, entries * sizeof(char *));
  for (int i = 0; made && i < n; ++i) {
    const int64_t wanted = int64_t{info[i].precision} + std::max<int64_t>(info[i].scale, 0) + 2;
    const auto size = static_cast<int>(std::clamp<int64_t>(wanted, 2, kLargestFirstBuffer));
    conn->buffers[i] = static_cast<char *>(KVTBaseMemoryMalloc(static_cast<size_t>(size)));
    made = conn->buffers[i] != nullptr;
    if (made) conn->buffers[i][0] = '\0';
    conn->sizes[i] = size;
  }
  if (!made) {
    KVTBaseErrLogPrint(kError, "cubrid: no memory for the buffers of %d columns", n);
    FreeBuffers(conn);
  }
  return made;
}

// Copies a column's text into its buffer, growing the buffer when the text needs more.
bool StoreValue(KVTSqlCubridConn *conn, int i, const char *value) {
  const size_t needed = std::strlen(value) + 1;
  if (needed > static_cast<size_t>(conn->sizes[i])) {
    auto *grown = static_cast<char *>(KVTBaseMemoryMalloc(needed));
    if (grown == nullptr) {
      KVTBaseErrLogPrint(kError, "cubrid: no memory for a value of %zu bytes", needed - 1);
      return false;
    }
    KVTBaseMemoryFree(conn->buffers[i]);
    conn->buffers[i] = grown;
    conn->sizes[i] = static_cast<int>(needed);
  }
  std::memcpy(conn->buffers[i], value, needed);
  return true;
}

// After a failed cursor move or fetch: the buffers go, and a lost
// connection asks for the reconnect.
int FetchFailed(KVTSqlCubridConn *conn) {
  const bool lost = Lost(conn->last_code);
  if (lost) KVTBaseErrLogPrint(kInfo, "cubrid: KVTSqlCubridFetchRow will attempt to reconnect");
  FreeBuffers(conn);
  return lost ? KVT_SQL_RESULT_DOWN : KVT_SQL_RESULT_FAIL;
}

int Connect(KVTSqlInstance *inst, KVTSqlSocket *sock) {
  KVTSqlCubridConn *conn = Record::Prepare(inst, sock);
  if (conn == nullptr) return -1;
  const int port = PortOf(inst->port);
  if (port < 0) {
    KVTSqlLogMasked(inst, kError, "cubrid: invalid broker port[%s]", inst->port);
    return -1;
  }
  T_CCI_ERROR error{};
  conn->con = cci_connect_ex(inst->server, port, inst->database, inst->login, inst->password, &error);
  if (conn->con < 0) {
    KVTSqlLogDatabaseText(inst, kError, "cubrid: connection failed - %d: %s", error.err_code, error.err_msg);
    return -1;
  }
  char version[KVT_SQL_CUBRID_TEXT_SIZE] = "";
  conn->last_code = cci_get_db_version(conn->con, version, sizeof version);
  if (conn->last_code < 0) {
    cci_get_err_msg(conn->last_code, version, sizeof version);
    KVTBaseErrLogPrint(kError, "cubrid: get db version error - %d: %s", conn->last_code, version);
    ReleaseConnection(conn);
    return -1;
  }
  KVTBaseErrLogPrint(kInfo, "cubrid: starting connect to CUBRID server for #%d - version %s",
                     static_cast<int>(sock->id), version);
  conn->last_code = cci_set_charset(conn->con, KVT_SQL_CUBRID_CHARSET);
  if (conn->last_code < 0)
    KVTBaseErrLogPrint(kError, "cubrid: set character-set error - %d: %s", conn->last_code, KVT_SQL_CUBRID_CHARSET);
  else
    KVTBaseErrLogPrint(kInfo, "cubrid: set character-set[%s] for #%d", KVT_SQL_CUBRID_CHARSET,
                       static_cast<int>(sock->id));
  return 0;
}

int Query(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement, const char *operation) {
  if (int result = Start(inst, sock, statement, operation); result != KVT_SQL_RESULT_OK) return result;
  KVTSqlCubridConn *conn = ConnOf(sock);
  if (int code = Execute(inst, conn, statement); code < 0) return AfterFailure(conn, code, operation);
  T_CCI_ERROR error{};
  const int code = cci_end_tran(conn->con, CCI_TRAN_COMMIT, &error);
  if (code >= 0) return KVT_SQL_RESULT_OK;
  conn->last_code = code;
  KVTSqlLogDatabaseText(inst, kError, "cubrid: commit error - %d: %s", code, error.err_msg);
  return AfterFailure(conn, code, operation);
}

int Select(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement, const char *operation) {
  if (int result = Start(inst, sock, statement, operation); result != KVT_SQL_RESULT_OK) return result;
  KVTSqlCubridConn *conn = ConnOf(sock);
  int columns = 0;
  const T_CCI_COL_INFO *info = cci_get_result_info(conn->req, nullptr, &columns);
  if (info == nullptr) {
    KVTBaseErrLogPrint(kError, "cubrid: cci_get_result_info fail");
    return KVT_SQL_RESULT_FAIL;
  }
  if (!MakeBuffers(conn, info, columns)) return KVT_SQL_RESULT_FAIL;
  if (int code = Execute(inst, conn, statement); code < 0) {
    FreeBuffers(conn);
    return AfterFailure(conn, code, operation);
  }
  return KVT_SQL_RESULT_OK;
}

int Fetch(KVTSqlSocket *sock) {
  if (sock != nullptr) sock->row = nullptr;
  KVTSqlCubridConn *conn = ConnOf(sock);
  if (!Connected(conn)) return NotConnected();
  if (conn->buffers == nullptr) {
    KVTBaseErrLogPrint(kError, "cubrid: no open select to fetch rows from");
    return KVT_SQL_RESULT_FAIL;
  }
  T_CCI_ERROR error{};
  conn->last_code = cci_cursor(conn->req, 1, CCI_CURSOR_CURRENT, &error);
  if (conn->last_code == CCI_ER_NO_MORE_DATA) return KVT_SQL_RESULT_OK;
  if (conn->last_code < 0) {
    KVTSqlLogDatabaseText(conn->inst, kError, "cubrid: cci_cursor fail - %d: %s", conn->last_code,
                          error.err_msg);
    return FetchFailed(conn);
  }
  conn->last_code = cci_fetch(conn->req, &error);
  if (conn->last_code < 0) {
    KVTSqlLogDatabaseText(conn->inst, kError, "cubrid: cci_fetch fail - %d: %s", conn->last_code, error.err_msg);
    return FetchFailed(conn);
  }
  for (int i = 0; i < conn->num_cols; ++i) {
    char *value = nullptr;
    int indicator = 0;
    conn->last_code = cci_get_data(conn->req, i + 1, CCI_A_TYPE_STR, &value, &indicator);
    if (conn->last_code < 0) KVTBaseErrLogPrint(kError, "cubrid: cci_get_data fail");
    if (conn->last_code < 0 || (indicator >= 0 && value != nullptr && !StoreValue(conn, i, value))) {
      FreeBuffers(conn);
      return KVT_SQL_RESULT_FAIL;
    }
    if (indicator < 0 || value == nullptr) conn->buffers[i][0] = '\0';
  }
  sock->row = conn->buffers;
  return KVT_SQL_RESULT_OK;
}

int NumFields(KVTSqlSocket *sock) {
  KVTSqlCubridConn *conn = ConnOf(sock);
  if (conn == nullptr) return -1;
  int columns = 0;
  if (cci_get_result_info(conn->req, nullptr, &columns) == nullptr) {
    KVTBaseErrLogPrint(kError, "cubrid: cci_get_result_info fail");
    return -1;
  }
  if (conn->buffers == nullptr) conn->num_cols = columns;  // the open select's buffers keep their count
  return columns;
}

int64_t AffectedRows(KVTSqlSocket *sock) {
  KVTSqlCubridConn *conn = ConnOf(sock);
  int count = 0;
  T_CCI_ERROR error{};
  if (!Connected(conn) || cci_row_count(conn->con, &count, &error) < 0) return 0;
  return count;
}

const char *Error(KVTSqlSocket *sock) {
  KVTSqlCubridConn *conn = ConnOf(sock);
  if (conn == nullptr) return "no connection to db";
  conn->error_text[0] = '\0';
  if (conn->last_code < 0) cci_get_err_msg(conn->last_code, conn->error_text, sizeof conn->error_text);
  return conn->error_text;
}

// Takes back what a statement stopped by an exception may have left: its
// buffers, and changes that a later commit would keep. name logs a rollback
// that throws in turn.
void Abandon(const char *name, KVTSqlSocket *sock) noexcept {
  KVTSqlCubridFreeResult(sock);
  Guarded(name, 0, [&] {
    if (KVTSqlCubridConn *conn = ConnOf(sock); Connected(conn)) EndTransaction(conn, CCI_TRAN_ROLLBACK);
    return 0;
  });
}

}  // namespace

// The client is outside code that may throw, so every function that calls it
// runs its work behind Guarded; one stopped by an exception holds no more than
// its contract lets any failure leave.
extern "C" {

int KVTSqlCubridInitSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  return Guarded(
      __func__, -1, [&] { return Connect(inst, sock); }, [&]() noexcept { KVTSqlCubridCloseSocket(sock); });
}

int KVTSqlCubridCloseSocket(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, -1, [&] { return Record::Close(sock); });
}

int KVTSqlCubridDestroySocket(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, -1, [&] { return Record::Destroy(sock); });
}

int KVTSqlCubridQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  const char *const operation = __func__;
  return Guarded(
      operation, KVT_SQL_RESULT_FAIL, [&] { return Query(inst, sock, statement, operation); },
      [&]() noexcept { Abandon(operation, sock); });
}

int KVTSqlCubridSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  const char *const operation = __func__;
  return Guarded(
      operation, KVT_SQL_RESULT_FAIL, [&] { return Select(inst, sock, statement, operation); },
      [&]() noexcept { Abandon(operation, sock); });
}

int KVTSqlCubridFetchRow(KVTSqlSocket *sock) noexcept {
  return Guarded(
      __func__, KVT_SQL_RESULT_FAIL, [&] { return Fetch(sock); }, [&]() noexcept { KVTSqlCubridFreeResult(sock); });
}

int KVTSqlCubridFreeResult(KVTSqlSocket *sock) noexcept {
  if (KVTSqlCubridConn *conn = ConnOf(sock); conn != nullptr) FreeBuffers(conn);
  if (sock != nullptr) sock->row = nullptr;
  return 0;
}

int KVTSqlCubridFinishQuery(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, -1, [&] {
    if (KVTSqlCubridConn *conn = ConnOf(sock); Connected(conn)) EndTransaction(conn, CCI_TRAN_COMMIT);
    return 0;
  });
}

int KVTSqlCubridFinishSelectQuery(KVTSqlSocket *sock) noexcept {
  KVTSqlCubridFreeResult(sock);
  const int closed = Guarded(__func__, -1, [&] {
    if (KVTSqlCubridConn *conn = ConnOf(sock); conn != nullptr) CloseRequest(conn);
    return 0;
  });
  const int finished = KVTSqlCubridFinishQuery(sock);
  return closed != 0 ? closed : finished;
}

int KVTSqlCubridNumFields(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, -1, [&] { return NumFields(sock); });
}

int64_t KVTSqlCubridNumRows(KVTSqlSocket *sock) noexcept { return KVTSqlCubridAffectedRows(sock); }

int64_t KVTSqlCubridAffectedRows(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, 0, [&] { return AffectedRows(sock); });
}

const char *KVTSqlCubridError(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, "", [&] { return Error(sock); });
}

}  // extern "C"

const KVTSqlBackend KVTSqlCubridBackend = {
    KVTSqlCubridInitSocket,     KVTSqlCubridCloseSocket,       KVTSqlCubridDestroySocket,
    KVTSqlCubridQuery,          KVTSqlCubridSelectQuery,       KVTSqlCubridFetchRow,
    KVTSqlCubridFinishQuery,    KVTSqlCubridFinishSelectQuery, KVTSqlCubridNumFields,
    KVTSqlCubridNumRows,        KVTSqlCubridAffectedRows,      KVTSqlCubridError,
    KVTSqlCubridSelectQuery,    nullptr,                      KVTSqlNoTransaction,  // each statement commits
};
