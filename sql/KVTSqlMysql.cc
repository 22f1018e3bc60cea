// The MySQL and MariaDB backend. Connections allow several statements in one
// text and several result sets; each result set is stored whole on the client
// side and the backend walks from one result set to the next. The client is a
// C library and the log lines take no memory: no function here can throw.
#include "KVTSqlMysql.h"

#include "KVTBaseErrLog.h"
#include "KVTSqlBackend.h"
#include "KVTSqlLiteral.h"
#include "KVTSqlLog.h"

#include <errmsg.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;

constexpr unsigned long kConnectFlags = CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS;

// Client error numbers that mean the connection is lost; every other non-zero
// number is a plain failure.
constexpr unsigned kLostConnection[] = {
    CR_SERVER_GONE_ERROR,  // 2006: server has gone away
    CR_SERVER_LOST,        // 2013: connection lost during a query
    UINT_MAX,              // all bits set
};

bool Connected(const KVTSqlMysqlConn *conn) { return conn != nullptr && conn->handle != nullptr; }

int NotConnected() {
  KVTBaseErrLogPrint(kError, "mysql: socket not connected");
  return KVT_SQL_RESULT_DOWN;
}

// Classifies the connection's error number: 0 success, 1 lost, -1 failure.
int Classify(KVTSqlMysqlConn *conn) {
  const unsigned number = mysql_errno(conn->handle);
  if (number == 0) return KVT_SQL_RESULT_OK;
  if (std::ranges::find(kLostConnection, number) != std::end(kLostConnection)) {
    KVTBaseErrLogPrint(kDebug, "mysql: mysql check_error[%d], returning SQL_DOWN", static_cast<int>(number));
    return KVT_SQL_RESULT_DOWN;
  }
  KVTBaseErrLogPrint(kDebug, "mysql: mysql check_error[%d] received", static_cast<int>(number));
  return KVT_SQL_RESULT_FAIL;
}

// The two error lines of a failed client call: what failed, then the client's text.
void LogFailure(KVTSqlMysqlConn *conn, const char *what) {
  KVTBaseErrLogPrint(kError, "%s", what);
  KVTSqlLogDatabaseText(conn->inst, kError, "mysql: mysql error - %s", mysql_error(conn->handle));
}

enum class Next { Another, None, Failed };

// Steps to the next result of the statement; a failure has logged its lines.
// Stepping clears the client's affected-row count, so the count of the
// statement left behind is kept first.
Next StepToNextResult(KVTSqlMysqlConn *conn) {
  if (const my_ulonglong count = mysql_affected_rows(conn->handle); count != ~my_ulonglong{0}) {
    conn->affected = static_cast<int64_t>(count);
    conn->counted = 1;
  }
  const int status = mysql_next_result(conn->handle);
  if (status == 0) return Next::Another;
  if (status < 0) return Next::None;
  LogFailure(conn, "mysql: cannot get next result");
  return Next::Failed;
}

void DropResult(KVTSqlMysqlConn *conn) {
  if (conn->result == nullptr) return;
  mysql_free_result(conn->result);
  conn->result = nullptr;
}

// Closes whatever the record still holds, so that reusing or freeing the
// record never leaks a connection or a result set.
void CloseConnection(KVTSqlMysqlConn *conn) {
  DropResult(conn);
  if (conn->handle != nullptr) mysql_close(conn->handle);
  conn->handle = nullptr;
  conn->rows_done = 0;
}

using Record = KVTSqlConnRecord<KVTSqlMysqlConn, CloseConnection>;

KVTSqlMysqlConn *ConnOf(KVTSqlSocket *sock) { return Record::Of(sock); }

// Collects every result the connection still holds; the first failure ends
// the text, so nothing of it is left after either way.
int CollectRest(KVTSqlMysqlConn *conn) {
  int result = KVT_SQL_RESULT_OK;
  for (bool more = true; more;) {
    if (result = KVTSqlMysqlStoreResult(conn); result != KVT_SQL_RESULT_OK) break;
    if (conn->result != nullptr) {
      KVTBaseErrLogPrint(kDebug, "mysql: SQL statement returned unexpected result");
      DropResult(conn);
    }
    switch (StepToNextResult(conn)) {
      case Next::Another: break;
      case Next::None: more = false; break;
      case Next::Failed: result = Classify(conn), more = false; break;
    }
  }
  if (conn != nullptr) conn->rows_done = 1;
  return result;
}

// Asks the new session how it reads string literals. The character set is
// the server's: the client's escape must split a statement into characters
// as the server does, and a character set that the client sets but the
// server does not know (it falls back to its own) is refused.
bool LearnLiteralRules(KVTSqlInstance *inst, KVTSqlMysqlConn *conn) {
  MYSQL_RES *result = mysql_query(conn->handle, kKVTSqlMysqlFamilySessionQuery) == 0
                          ? mysql_store_result(conn->handle) : nullptr;
  MYSQL_ROW row = result != nullptr ? mysql_fetch_row(result) : nullptr;
  bool learned = false;
  KVTSqlLiteralRules rules{};
  if (row == nullptr || row[0] == nullptr) {
    KVTSqlLogDatabaseText(inst, kError, "mysql: cannot read the session's character set - %s",
                          mysql_error(conn->handle));
  } else if (const char *client = mysql_character_set_name(conn->handle); strcasecmp(client, row[0]) != 0) {
    KVTBaseErrLogPrint(kError, "mysql: character set [%s] of the client is [%s] on the server: refused", client,
                       row[0]);
  } else {
    learned = KVTSqlMysqlFamilyRules("mysql", row[0], row[1], &rules);
  }
  if (result != nullptr) mysql_free_result(result);
  if (learned) KVTSqlLearnLiteralRules(inst, rules);
  return learned;
}

// The rows of a select: stored whole on the client, or read from the
// server as they are fetched.
MYSQL_RES *TakeResult(KVTSqlMysqlConn *conn) {
  return conn->streamed ? mysql_use_result(conn->handle) : mysql_store_result(conn->handle);
}

int Select(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement, int streamed) {
  if (int result = KVTSqlMysqlQuery(inst, sock, statement); result != KVT_SQL_RESULT_OK) return result;
  KVTSqlMysqlConn *conn = ConnOf(sock);
  conn->streamed = streamed;
  const int result = KVTSqlMysqlStoreResult(conn);
  if (result == KVT_SQL_RESULT_OK) KVTSqlMysqlNumFields(sock);
  return result;
}

}  // namespace

extern "C" {

int KVTSqlMysqlInitSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = Record::Prepare(inst, sock);
  if (conn == nullptr) return -1;
  mysql_init(&conn->client);
  mysql_options(&conn->client, MYSQL_READ_DEFAULT_GROUP, KVT_SQL_MYSQL_OPTION_GROUP);
  // Set in the handshake, so that the client knows it too (SET NAMES would
  // tell the server only).
  if (inst->character_set[0] != '\0') mysql_options(&conn->client, MYSQL_SET_CHARSET_NAME, inst->character_set);
  const auto port = static_cast<unsigned>(std::strtoul(inst->port, nullptr, 10));
  conn->handle = mysql_real_connect(&conn->client, inst->server, inst->login, inst->password,
                                    inst->database, port, nullptr, kConnectFlags);
  if (conn->handle == nullptr) {
    KVTSqlLogMasked(inst, kError, "mysql: couldn't connect socket to mysql server %s@%s:%s", inst->login,
                    inst->server, inst->database);
    KVTSqlLogDatabaseText(inst, kError, "mysql: mysql error - %s", mysql_error(&conn->client));
    mysql_close(&conn->client);  // gives back what init and the options took
    return -1;
  }
  if (!LearnLiteralRules(inst, conn)) {
    CloseConnection(conn);
    return -1;
  }
  KVTBaseErrLogPrint(kInfo, "mysql: starting connect to mysql server for #%d using [%s] charactor set",
                     static_cast<int>(sock->id), inst->character_set[0] != '\0' ? inst->character_set : "NULL");
  return 0;
}

int KVTSqlMysqlCloseSocket(KVTSqlSocket *sock) noexcept { return Record::Close(sock); }

int KVTSqlMysqlDestroySocket(KVTSqlSocket *sock) noexcept { return Record::Destroy(sock); }

int KVTSqlMysqlQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  if (inst->log_queries) KVTSqlLogMasked(inst, kDebug, "mysql: query[%s]", statement);
  if (!Connected(conn)) return NotConnected();
  DropResult(conn);  // a select that was never finished
  sock->row = nullptr;
  conn->rows_done = 0;
  conn->streamed = 0;
  conn->counted = 0;
  mysql_query(conn->handle, statement);
  return Classify(conn);
}

int KVTSqlMysqlSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  return Select(inst, sock, statement, 0);
}

int KVTSqlMysqlSelectQueryStreamed(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  return Select(inst, sock, statement, 1);
}

int KVTSqlMysqlStoreResult(KVTSqlMysqlConn *conn) noexcept {
  if (!Connected(conn)) return NotConnected();
  for (;;) {
    conn->result = TakeResult(conn);
    if (conn->result != nullptr) return KVT_SQL_RESULT_OK;
    if (mysql_errno(conn->handle) != 0) {
      const int result = Classify(conn);
      LogFailure(conn, "mysql: cannot store result");
      return result;
    }
    // This statement had no result set: go on to the next one.
    switch (StepToNextResult(conn)) {
      case Next::Another: continue;
      case Next::None: conn->rows_done = 1; return KVT_SQL_RESULT_OK;
      case Next::Failed: return Classify(conn);
    }
  }
}

int KVTSqlMysqlFetchRow(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  if (sock != nullptr) sock->row = nullptr;
  if (!Connected(conn)) return NotConnected();
  for (;;) {
    // Past the end the answer stays "no more rows"; a connection that never
    // ran the select (such as a fresh one after a reconnect) has nothing to give.
    if (conn->result == nullptr) {
      if (conn->rows_done) return KVT_SQL_RESULT_OK;
      KVTBaseErrLogPrint(kError, "mysql: no result set to fetch rows from");
      return KVT_SQL_RESULT_FAIL;
    }
    if (MYSQL_ROW row = mysql_fetch_row(conn->result); row != nullptr) {
      sock->row = row;
      return KVT_SQL_RESULT_OK;
    }
    if (mysql_errno(conn->handle) != 0) {
      const int result = Classify(conn);
      LogFailure(conn, "mysql: cannot fetch row");
      return result;
    }
    DropResult(conn);
    switch (StepToNextResult(conn)) {
      case Next::None: conn->rows_done = 1; return KVT_SQL_RESULT_OK;
      case Next::Failed: return Classify(conn);
      case Next::Another:
        // A later result set that cannot be stored is a failure, not the end
        // of the rows: the caller would otherwise take a cut result as whole.
        if (int result = KVTSqlMysqlStoreResult(conn); result != KVT_SQL_RESULT_OK) return result;
        if (conn->result == nullptr) return KVT_SQL_RESULT_OK;
        continue;
    }
  }
}

int KVTSqlMysqlFreeResult(KVTSqlSocket *sock) noexcept {
  if (KVTSqlMysqlConn *conn = ConnOf(sock); conn != nullptr) DropResult(conn);
  if (sock != nullptr) sock->row = nullptr;
  return 0;
}

int KVTSqlMysqlFinishQuery(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  if (Connected(conn) && conn->rows_done) return KVT_SQL_RESULT_OK;  // collected already
  return CollectRest(conn);
}

int KVTSqlMysqlCollectResults(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  if (!Connected(conn)) return NotConnected();
  return mysql_more_results(conn->handle) ? KVTSqlMysqlFinishQuery(sock) : KVT_SQL_RESULT_OK;
}

int KVTSqlMysqlFinishSelectQuery(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlFreeResult(sock);
  KVTSqlMysqlConn *conn = ConnOf(sock);
  if (!Connected(conn)) return NotConnected();
  conn->rows_done = 1;
  switch (StepToNextResult(conn)) {
    case Next::Another: CollectRest(conn); return KVT_SQL_RESULT_OK;
    case Next::None: return KVT_SQL_RESULT_OK;
    case Next::Failed: break;
  }
  return Classify(conn);
}

int KVTSqlMysqlNumFields(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  if (!Connected(conn)) return -1;
  const auto count = static_cast<int>(mysql_field_count(conn->handle));
  if (count == 0) LogFailure(conn, "mysql: mysql error - no fields");
  return count;
}

int64_t KVTSqlMysqlNumRows(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  return conn != nullptr && conn->result != nullptr ? static_cast<int64_t>(mysql_num_rows(conn->result)) : 0;
}

int64_t KVTSqlMysqlAffectedRows(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  if (!Connected(conn)) return -1;
  return conn->counted ? conn->affected : static_cast<int64_t>(mysql_affected_rows(conn->handle));
}

int KVTSqlMysqlInTransaction(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  if (!Connected(conn)) return 0;
  const unsigned status = conn->handle->server_status;
  return (status & SERVER_STATUS_IN_TRANS) != 0 || (status & SERVER_STATUS_AUTOCOMMIT) == 0;
}

const char *KVTSqlMysqlError(KVTSqlSocket *sock) noexcept {
  KVTSqlMysqlConn *conn = ConnOf(sock);
  return Connected(conn) ? mysql_error(conn->handle) : "no connection to db";
}

}  // extern "C"

const KVTSqlBackend KVTSqlMysqlBackend = {
    KVTSqlMysqlInitSocket,      KVTSqlMysqlCloseSocket,   KVTSqlMysqlDestroySocket,
    KVTSqlMysqlQuery,           KVTSqlMysqlSelectQuery,   KVTSqlMysqlFetchRow,
    KVTSqlMysqlFinishQuery,     KVTSqlMysqlFinishSelectQuery, KVTSqlMysqlNumFields,
    KVTSqlMysqlNumRows,         KVTSqlMysqlAffectedRows,  KVTSqlMysqlError,
    KVTSqlMysqlSelectQueryStreamed, KVTSqlMysqlCollectResults, KVTSqlMysqlInTransaction,
};
