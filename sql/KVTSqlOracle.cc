// The Oracle backend. Every execution runs under a 5-second alarm whose
// handler breaks the call of the connection named in one process-wide slot;
// a select defines one text buffer per column, which every fetch fills.
#include "KVTSqlOracle.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseGuard.h"
#include "KVTBaseMemory.h"
#include "KVTSqlBackend.h"
#include "KVTSqlLog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string_view>

using kvt::base::Guarded;

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;

// Error numbers that mean the server has dropped the connection; any other
// failed execution or fetch is a plain failure.
constexpr std::string_view kLostConnection[] = {"ORA-03113", "ORA-03114", "ORA-03135"};

// A fetch that neither succeeded nor failed, by the number in its error text;
// any other such fetch fails without a line.
struct FetchInfo {
  std::string_view number;
  const char *line;
  bool delivers_row;  // false: the end of the rows
};
constexpr FetchInfo kFetchInfo[] = {
    {"ORA-24347", "oracle: fetch failed in OCIStmtFetch - %s", true},
    {"ORA-01403", "oracle: no row selected in OCIStmtFetch - %s", false},
};

// Column buffers by the data type a column reports: character columns take
// their data size plus the terminator, numbers, dates and raw values 65
// bytes; a type not listed gets no buffer and an absent row entry.
struct ColumnKind {
  ub2 type;
  bool sized_by_column;
};
constexpr ColumnKind kColumnKinds[] = {
    {SQLT_CHR, true},  {SQLT_STR, true},  {SQLT_VCS, true},  {SQLT_AFC, true},
    {SQLT_NUM, false}, {SQLT_INT, false}, {SQLT_FLT, false}, {SQLT_PDN, false},
    {SQLT_DAT, false}, {SQLT_BIN, false}, {SQLT_UIN, false},
};

// Process-wide: the error text buffer, the connection the alarm breaks and
// the flag the alarm raises.
char g_error_text[KVT_SQL_ORACLE_ERROR_SIZE];
std::atomic<KVTSqlOracleConn *> g_oracle_sock{nullptr};
volatile std::sig_atomic_t g_timed_out = 0;
static_assert(std::atomic<KVTSqlOracleConn *>::is_always_lock_free, "the alarm handler reads the slot");

void FreeColumns(KVTSqlOracleConn *conn) {
  if (conn->results != nullptr) {
    // Entries of columns without a buffer are empty; the ones after them still count.
    for (int i = 0; i < conn->columns; ++i)
      if (conn->results[i] != nullptr) KVTBaseMemoryFree(conn->results[i]);
    KVTBaseMemoryFree(conn->results);
  }
  if (conn->indicators != nullptr) KVTBaseMemoryFree(conn->indicators);
  conn->results = nullptr;
  conn->indicators = nullptr;
  conn->columns = 0;
}

// Gives back everything the record holds, innermost first.
void ReleaseHandles(KVTSqlOracleConn *conn) {
  FreeColumns(conn);
  if (conn->svc != nullptr) OCILogoff(conn->svc, conn->err);
  if (conn->stmt != nullptr) OCIHandleFree(conn->stmt, OCI_HTYPE_STMT);
  if (conn->err != nullptr) OCIHandleFree(conn->err, OCI_HTYPE_ERROR);
  if (conn->env != nullptr) OCIHandleFree(conn->env, OCI_HTYPE_ENV);
  conn->svc = nullptr;
  conn->stmt = nullptr;
  conn->err = nullptr;
  conn->env = nullptr;
}

using Record = KVTSqlConnRecord<KVTSqlOracleConn, ReleaseHandles>;

KVTSqlOracleConn *ConnOf(KVTSqlSocket *sock) { return Record::Of(sock); }

bool LoggedOn(const KVTSqlOracleConn *conn) { return conn != nullptr && conn->svc != nullptr; }

int NotConnected() {
  KVTBaseErrLogPrint(kError, "oracle: socket not connected");
  return KVT_SQL_RESULT_DOWN;
}

// A connect step that failed: its line (when given), and the record given
// back, so that an unconnected socket holds nothing.
int ConnectFailed(KVTSqlSocket *sock, const char *line) {
  if (line != nullptr) KVTBaseErrLogPrint(kError, "%s", line);
  Record::Destroy(sock);
  return -1;
}

// Logs "<what> - <error text>" at level, secrets masked.
void LogWithError(KVTSqlSocket *sock, int level, const char *what) {
  const KVTSqlOracleConn *conn = ConnOf(sock);
  KVTSqlLogDatabaseText(conn != nullptr ? conn->inst : nullptr, level, what, KVTSqlOracleError(sock));
}

// The lost-connection test after a failed execution or fetch.
int LostOrFailed(KVTSqlSocket *sock) {
  const std::string_view text = KVTSqlOracleError(sock);
  const bool lost =
      std::ranges::any_of(kLostConnection, [&](std::string_view n) { return text.find(n) != text.npos; });
  KVTBaseErrLogPrint(kError, "%s", lost ? "oracle: OCI_SERVER_NOT_CONNECTED" : "oracle: OCI_SERVER_NORMAL");
  return lost ? KVT_SQL_RESULT_DOWN : KVT_SQL_RESULT_FAIL;
}

// The alarm of one execution. Its end, also when the client throws, cancels
// the alarm, restores the program's own SIGALRM disposition and empties the
// slot, which would otherwise name a record that a close may free.
class Alarm {
 public:
  explicit Alarm(KVTSqlOracleConn *conn) {
    g_oracle_sock = conn;
    struct sigaction timeout = {};
    timeout.sa_handler = kvt_sql_query_timeout;
    sigemptyset(&timeout.sa_mask);
    sigaction(SIGALRM, &timeout, &previous_);
    alarm(KVT_SQL_ORACLE_QUERY_TIMEOUT);
  }
  ~Alarm() {
    alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
    g_oracle_sock = nullptr;
  }
  Alarm(const Alarm &) = delete;
  Alarm &operator=(const Alarm &) = delete;

 private:
  struct sigaction previous_ = {};
};

// Runs the prepared statement with the alarm set.
sword ExecuteUnderAlarm(KVTSqlOracleConn *conn, ub4 iters, ub4 mode) {
  sword result = OCI_ERROR;
  {
    const Alarm timer(conn);
    result = OCIStmtExecute(conn->svc, conn->stmt, conn->err, iters, 0, nullptr, nullptr, mode);
  }
  if (g_timed_out) {
    g_timed_out = 0;
    KVTBaseErrLogPrint(kError, "oracle: query timeout, skip..");
  }
  return result;
}

// Logs the statement, checks the logon, frees an open select and prepares.
// Returns 0, or the statement's answer when it cannot go on.
int Start(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) {
  KVTSqlOracleConn *conn = ConnOf(sock);
  if (inst->log_queries) KVTSqlLogMasked(inst, kDebug, "oracle: query[%s]", statement);
  if (!LoggedOn(conn)) return NotConnected();
  KVTSqlOracleFinishSelectQuery(sock);  // a select that was never finished
  const auto length = static_cast<ub4>(std::strlen(statement));
  if (OCIStmtPrepare(conn->stmt, conn->err, reinterpret_cast<const OraText *>(statement), length, OCI_NTV_SYNTAX,
                     OCI_DEFAULT) != OCI_SUCCESS) {
    LogWithError(sock, kError, "oracle: prepare failed in OCIStmtPrepare - %s");
    return KVT_SQL_RESULT_FAIL;
  }
  return KVT_SQL_RESULT_OK;
}

// A success that came with information is a success: the statement ran (and
// committed); its text is logged.
void LogSuccessWithInfo(KVTSqlSocket *sock) {
  LogWithError(sock, kInfo, "oracle: OCIStmtExecute succeeded with information - %s");
}

// The buffer size of a column of the given type, 0 for none.
// Returns -1 when the column's data size cannot be read.
int BufferSize(KVTSqlSocket *sock, OCIParam *param, ub2 type) {
  KVTSqlOracleConn *conn = ConnOf(sock);
  const auto *kind = std::ranges::find(kColumnKinds, type, &ColumnKind::type);
  if (kind == std::end(kColumnKinds)) return 0;
  if (!kind->sized_by_column) return KVT_SQL_ORACLE_NUMBER_SIZE;
  ub2 size = 0;
  if (OCIAttrGet(param, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, conn->err) != OCI_SUCCESS) return -1;
  return size + 1;
}

// Makes and defines the buffer of column i (from 1).
// Returns false after logging the call that failed.
bool DefineColumn(KVTSqlSocket *sock, ub4 i) {
  KVTSqlOracleConn *conn = ConnOf(sock);
  void *param = nullptr;
  if (OCIParamGet(conn->stmt, OCI_HTYPE_STMT, conn->err, &param, i) != OCI_SUCCESS) {
    LogWithError(sock, kError, "oracle: OCIParamGet() failed in OCIParamGet - %s");
    return false;
  }
  ub2 type = 0;
  if (OCIAttrGet(param, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, conn->err) != OCI_SUCCESS) {
    LogWithError(sock, kError, "oracle: OCIAttrGet() failed in OCIAttrGet - %s");
    return false;
  }
  const int size = BufferSize(sock, static_cast<OCIParam *>(param), type);
  if (size < 0) {
    LogWithError(sock, kError, "oracle: OCIAttrGet() failed in OCIAttrGet - %s");
    return false;
  }
  if (size == 0) return true;  // not defined: its row entry stays absent
  auto *buffer = static_cast<char *>(KVTBaseMemoryMalloc(static_cast<size_t>(size)));
  if (buffer == nullptr) {
    KVTBaseErrLogPrint(kError, "oracle: no memory for the buffer of column %u", i);
    return false;
  }
  std::memset(buffer, 0, static_cast<size_t>(size));
  conn->results[i - 1] = buffer;
  OCIDefine *define = nullptr;
  if (OCIDefineByPos(conn->stmt, &define, conn->err, i, buffer, size, SQLT_STR, &conn->indicators[i - 1], nullptr,
                     nullptr, OCI_DEFAULT) != OCI_SUCCESS) {
    LogWithError(sock, kError, "oracle: OCIDefineByPos() failed in OCIDefineByPos - %s");
    return false;
  }
  return true;
}

// Makes both arrays of an n-column select, cleared, in the record.
bool MakeColumns(KVTSqlOracleConn *conn, int n) {
  const auto entries = static_cast<size_t>(n) + 1;
  conn->results = static_cast<char **>(KVTBaseMemoryMalloc(entries * sizeof(char *)));
  conn->indicators = static_cast<sb2 *>(KVTBaseMemoryMalloc(entries * sizeof(sb2)));
  if (conn->results == nullptr || conn->indicators == nullptr) {
    KVTBaseErrLogPrint(kError, "oracle: no memory for the buffers of %d columns", n);
    FreeColumns(conn);
    return false;
  }
  std::memset(conn->results, 0, entries * sizeof(char *));
  std::memset(conn->indicators, 0, entries * sizeof(sb2));
  conn->columns = n;
  return true;
}

// The fetched row: a NULL value is the empty text, never what the buffer
// held from an earlier row.
void DeliverRow(KVTSqlSocket *sock) {
  KVTSqlOracleConn *conn = ConnOf(sock);
  for (int i = 0; i < conn->columns; ++i)
    if (conn->results[i] != nullptr && conn->indicators[i] == -1) conn->results[i][0] = '\0';
  sock->row = conn->results;
}

int Connect(KVTSqlInstance *inst, KVTSqlSocket *sock) {
  KVTSqlOracleConn *conn = Record::Prepare(inst, sock);
  if (conn == nullptr) return -1;
  if (OCIEnvCreate(&conn->env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr) != OCI_SUCCESS)
    return ConnectFailed(sock, "oracle: couldn't init oracle OCI environment (OCIEnvCreate())");
  void *handle = nullptr;
  if (OCIHandleAlloc(conn->env, &handle, OCI_HTYPE_ERROR, 0, nullptr) != OCI_SUCCESS)
    return ConnectFailed(sock, "oracle: couldn't init oracle error handle (OCIHandleAlloc())");
  conn->err = static_cast<OCIError *>(handle);
  if (OCIHandleAlloc(conn->env, &handle, OCI_HTYPE_STMT, 0, nullptr) != OCI_SUCCESS) {
    LogWithError(sock, kError, "oracle: couldn't init oracle query handles - %s");
    return ConnectFailed(sock, nullptr);
  }
  conn->stmt = static_cast<OCIStmt *>(handle);
  const auto text = [](const char *s) { return reinterpret_cast<const OraText *>(s); };
  const auto length = [](const char *s) { return static_cast<ub4>(std::strlen(s)); };
  if (OCILogon(conn->env, conn->err, &conn->svc, text(inst->login), length(inst->login), text(inst->password),
               length(inst->password), text(inst->database), length(inst->database)) != OCI_SUCCESS) {
    KVTSqlLogMasked(inst, kError, "oracle: couldn't connect socket to oracle server %s@%s", inst->login,
                    inst->database);
    LogWithError(sock, kError, "oracle: oracle logon failed - %s");
    return ConnectFailed(sock, nullptr);
  }
  KVTBaseErrLogPrint(kInfo, "oracle: starting connect to oracle server for #%d", static_cast<int>(sock->id));
  return 0;
}

int Query(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) {
  if (int result = Start(inst, sock, statement); result != KVT_SQL_RESULT_OK) return result;
  switch (ExecuteUnderAlarm(ConnOf(sock), 1, OCI_COMMIT_ON_SUCCESS)) {
    case OCI_SUCCESS: return KVT_SQL_RESULT_OK;
    case OCI_SUCCESS_WITH_INFO: LogSuccessWithInfo(sock); return KVT_SQL_RESULT_OK;
    case OCI_ERROR:
      LogWithError(sock, kError, "oracle: execute query failed in OCIStmtExecute - %s");
      return LostOrFailed(sock);
    default: return KVT_SQL_RESULT_FAIL;
  }
}

int Select(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) {
  if (int result = Start(inst, sock, statement); result != KVT_SQL_RESULT_OK) return result;
  KVTSqlOracleConn *conn = ConnOf(sock);
  switch (ExecuteUnderAlarm(conn, 0, OCI_DEFAULT)) {
    case OCI_SUCCESS: break;
    case OCI_SUCCESS_WITH_INFO: LogSuccessWithInfo(sock); break;
    case OCI_NO_DATA: return KVT_SQL_RESULT_OK;  // no row: nothing to define
    default:
      LogWithError(sock, kError, "oracle: query failed in OCIStmtExecute - %s");
      return LostOrFailed(sock);
  }
  const int n = KVTSqlOracleNumFields(sock);
  if (n < 0 || !MakeColumns(conn, n)) return KVT_SQL_RESULT_FAIL;
  for (int i = 1; i <= n; ++i) {
    if (!DefineColumn(sock, static_cast<ub4>(i))) {
      FreeColumns(conn);
      return KVT_SQL_RESULT_FAIL;
    }
  }
  return KVT_SQL_RESULT_OK;
}

int Fetch(KVTSqlSocket *sock) {
  KVTSqlOracleConn *conn = ConnOf(sock);
  if (!LoggedOn(conn)) return NotConnected();
  sock->row = nullptr;
  const sword result = OCIStmtFetch(conn->stmt, conn->err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
  if (result == OCI_SUCCESS) {
    DeliverRow(sock);
    return KVT_SQL_RESULT_OK;
  }
  if (result == OCI_ERROR) {
    LogWithError(sock, kError, "oracle: fetch failed in OCIStmtFetch - %s");
    return LostOrFailed(sock);
  }
  const std::string_view text = KVTSqlOracleError(sock);
  const auto *info = std::ranges::find_if(kFetchInfo, [&](const FetchInfo &f) { return text.find(f.number) != text.npos; });
  if (info == std::end(kFetchInfo)) return KVT_SQL_RESULT_FAIL;
  LogWithError(sock, kInfo, info->line);
  if (info->delivers_row) DeliverRow(sock);
  return KVT_SQL_RESULT_OK;
}

int NumFields(KVTSqlSocket *sock) {
  KVTSqlOracleConn *conn = ConnOf(sock);
  if (!LoggedOn(conn)) return -1;
  ub4 count = 0;
  if (OCIAttrGet(conn->stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, conn->err) != OCI_SUCCESS) {
    LogWithError(sock, kError, "oracle: error retrieving column count in OCIAttrGet - %s");
    return -1;
  }
  return static_cast<int>(count);
}

int64_t NumRows(KVTSqlSocket *sock) {
  KVTSqlOracleConn *conn = ConnOf(sock);
  ub4 count = 0;
  if (!LoggedOn(conn) ||
      OCIAttrGet(conn->stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, conn->err) != OCI_SUCCESS)
    return 0;
  return count;
}

const char *Error(KVTSqlSocket *sock) {
  KVTSqlOracleConn *conn = ConnOf(sock);
  if (conn == nullptr) return "no connection to db";
  std::memset(g_error_text, 0, sizeof g_error_text);
  sb4 code = 0;
  if (conn->err == nullptr ||
      OCIErrorGet(conn->err, 1, nullptr, &code, reinterpret_cast<OraText *>(g_error_text), sizeof g_error_text,
                  OCI_HTYPE_ERROR) != OCI_SUCCESS ||
      code == 0)
    return "";
  return g_error_text;
}

}  // namespace

// The client is outside code that may throw, so every function that calls it
// runs its work behind Guarded; one stopped by an exception holds no more than
// its contract lets any failure leave.
extern "C" {

// The handler runs on a signal, where nothing may be caught or logged: the
// client's break is its only call.
void kvt_sql_query_timeout(int /*signo*/) noexcept {
  // Async-signal-safe: one atomic load, the client's break, one flag.
  if (KVTSqlOracleConn *conn = g_oracle_sock.load(); conn != nullptr && conn->svc != nullptr)
    OCIBreak(conn->svc, conn->err);
  g_timed_out = 1;
}

int KVTSqlOracleInitSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  return Guarded(
      __func__, -1, [&] { return Connect(inst, sock); }, [&]() noexcept { KVTSqlOracleDestroySocket(sock); });
}

int KVTSqlOracleCloseSocket(KVTSqlSocket *sock) noexcept { return KVTSqlOracleDestroySocket(sock); }

int KVTSqlOracleDestroySocket(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, -1, [&] { return Record::Destroy(sock); });
}

int KVTSqlOracleQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  return Guarded(__func__, KVT_SQL_RESULT_FAIL, [&] { return Query(inst, sock, statement); });
}

int KVTSqlOracleSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  return Guarded(
      __func__, KVT_SQL_RESULT_FAIL, [&] { return Select(inst, sock, statement); },
      [&]() noexcept { KVTSqlOracleFinishSelectQuery(sock); });
}

int KVTSqlOracleFetchRow(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, KVT_SQL_RESULT_FAIL, [&] { return Fetch(sock); });
}

int KVTSqlOracleFreeResult(KVTSqlSocket *sock) noexcept {
  const int cancelled = Guarded(__func__, -1, [&] {
    if (KVTSqlOracleConn *conn = ConnOf(sock); LoggedOn(conn) && conn->results != nullptr)
      OCIStmtFetch(conn->stmt, conn->err, 0, OCI_FETCH_NEXT, OCI_DEFAULT);
    return 0;
  });
  KVTSqlOracleFinishSelectQuery(sock);
  return cancelled;
}

int KVTSqlOracleFinishQuery(KVTSqlSocket *) noexcept { return 0; }

int KVTSqlOracleFinishSelectQuery(KVTSqlSocket *sock) noexcept {
  if (KVTSqlOracleConn *conn = ConnOf(sock); conn != nullptr) FreeColumns(conn);
  if (sock != nullptr) sock->row = nullptr;
  return 0;
}

int KVTSqlOracleNumFields(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, -1, [&] { return NumFields(sock); });
}

int64_t KVTSqlOracleNumRows(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, 0, [&] { return NumRows(sock); });
}

int64_t KVTSqlOracleAffectedRows(KVTSqlSocket *sock) noexcept { return KVTSqlOracleNumRows(sock); }

const char *KVTSqlOracleError(KVTSqlSocket *sock) noexcept {
  return Guarded(__func__, "", [&] { return Error(sock); });
}

}  // extern "C"

const KVTSqlBackend KVTSqlOracleBackend = {
    KVTSqlOracleInitSocket,     KVTSqlOracleCloseSocket,       KVTSqlOracleDestroySocket,
    KVTSqlOracleQuery,          KVTSqlOracleSelectQuery,       KVTSqlOracleFetchRow,
    KVTSqlOracleFinishQuery,    KVTSqlOracleFinishSelectQuery, KVTSqlOracleNumFields,
    KVTSqlOracleNumRows,        KVTSqlOracleAffectedRows,      KVTSqlOracleError,
    KVTSqlOracleSelectQuery,    nullptr,                      KVTSqlNoTransaction,  // each statement commits
};
