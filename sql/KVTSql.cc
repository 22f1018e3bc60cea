// The generic layer: instance set-up, the socket pool, reservation, and
// running statements with one reconnect. Each operation picks the backend
// from the instance's type text when it runs. Nothing here can throw: the
// backends' functions are noexcept (their table says so) and the masked log
// takes no memory, so these functions need no barrier of their own.
#include "KVTSql.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseString.h"
#include "KVTSqlBackend.h"
#include "KVTSqlLog.h"
#include "KVTSqlTransaction.h"

#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// One text setting of the instance and where it goes.
struct TextSetting {
  const char *name;
  const char *value;
  char *field;
  size_t size;
};

// Copies each setting into its field. A missing text, or one longer than its
// field, is refused with a log line naming the setting (never its value): a cut
// host, login or password would only fail later, with a misleading error.
bool CopySettings(const char *type, std::initializer_list<TextSetting> settings) {
  for (const TextSetting &s : settings) {
    if (s.value == nullptr) {
      KVTBaseErrLogPrint(kError, "sql (%s): database setting %s is missing", type ? type : "", s.name);
      return false;
    }
    if (std::strlen(s.value) >= s.size) {
      KVTBaseErrLogPrint(kError, "sql (%s): database setting %s is longer than %d characters",
                         type ? type : "", s.name, static_cast<int>(s.size - 1));
      return false;
    }
  }
  for (const TextSetting &s : settings) KVTBaseStringNCpy(s.field, s.value, static_cast<int>(s.size));
  return true;
}

// Everything the four initialisations take; ssl is nullptr without SSL texts.
struct Settings {
  const char *database, *server, *login, *password, *port;
  int num_sockets;
  const char *type;
  int log_queries, reconnect_time;
  const char *const *ssl;  // five texts
  const char *character_set;
};

int Initialise(KVTSqlInstance *inst, const Settings &s) {
  if (inst == nullptr) return -1;
  std::memset(inst, 0, sizeof *inst);
  bool ok = CopySettings(s.type, {{"type", s.type, inst->type, sizeof inst->type},
                                  {"database", s.database, inst->database, sizeof inst->database},
                                  {"server", s.server, inst->server, sizeof inst->server},
                                  {"login", s.login, inst->login, sizeof inst->login},
                                  {"password", s.password, inst->password, sizeof inst->password},
                                  {"port", s.port, inst->port, sizeof inst->port}});
  if (ok && s.ssl != nullptr) {
    KVTSqlSslSettings &t = inst->ssl_settings;
    ok = CopySettings(s.type, {{"ssl 1", s.ssl[0], t.text[0], sizeof t.text[0]},
                               {"ssl 2", s.ssl[1], t.text[1], sizeof t.text[1]},
                               {"ssl 3", s.ssl[2], t.text[2], sizeof t.text[2]},
                               {"ssl 4", s.ssl[3], t.text[3], sizeof t.text[3]},
                               {"ssl 5", s.ssl[4], t.fifth, sizeof t.fifth}});
    inst->ssl = 1;
  }
  if (ok && s.character_set != nullptr)
    ok = CopySettings(s.type, {{"character set", s.character_set, inst->character_set,
                                sizeof inst->character_set}});
  if (!ok) {
    std::memset(inst, 0, sizeof *inst);
    return -1;
  }
  inst->num_sockets = s.num_sockets;
  inst->log_queries = s.log_queries;
  inst->reconnect_time = s.reconnect_time;
  if (KVTSqlInitSocketPool(inst) == 1) return 0;
  KVTSqlFreeInstance(inst);
  return -1;
}

// Closes the socket's connection and connects it again, whatever
// connect_after says. Answers whether it is connected now.
bool Reconnect(KVTSqlInstance *inst, KVTSqlSocket *sock, const KVTSqlBackend *be) {
  be->close_socket(sock);
  if (KVTSqlConnectSingleSocket(inst, sock) == 0) return true;
  KVTBaseErrLogPrint(kError, "sql (%s): reconnect failed, database down?", inst->type);
  return false;
}

// Runs op; on a lost connection reconnects and runs it once more. A
// connection that held a transaction is connected again but op is not run
// again: the answer is -1. done runs after a first try that did not lose the
// connection and after a successful retry, before the answer is given.
template <typename Op, typename Done>
int WithOneReconnect(KVTSqlInstance *inst, KVTSqlSocket *sock, const KVTSqlBackend *be, Op op,
                     Done done) {
  const bool held = KVTSqlTransactionHeld(be, sock);
  int result = op();
  if (result != KVT_SQL_RESULT_DOWN) {
    done();
    return result;
  }
  if (held) {
    KVTSqlTransactionLose(inst, sock);
    Reconnect(inst, sock, be);
    return -1;
  }
  if (!Reconnect(inst, sock, be)) return -1;
  if (op() == KVT_SQL_RESULT_OK) {
    done();
    return 0;
  }
  KVTBaseErrLogPrint(kError, "sql (%s): failed after re-connect", inst->type);
  return -1;
}

// A statement of the caller's: refused on a socket whose transaction was
// lost (a ROLLBACK excepted), run with one reconnect, and its step in a
// transaction noted when it succeeds.
template <typename Op, typename Done>
int RunStatement(KVTSqlInstance *inst, KVTSqlSocket *sock, const KVTSqlBackend *be, const char *statement,
                 Op op, Done done) {
  const KVTSqlTransactionStep step = KVTSqlTransactionStepOf(statement);
  if (KVTSqlTransactionRefuses(inst, sock, step)) return -1;
  const int result = WithOneReconnect(inst, sock, be, op, done);
  if (result == KVT_SQL_RESULT_OK) KVTSqlTransactionNote(sock, step);
  return result;
}

// Runs a non-select text and collects the results of all its statements, so
// that a later statement that fails fails the text. A connection lost after
// the first statement ran is not a reason to run the text again.
int QueryWhole(KVTSqlInstance *inst, KVTSqlSocket *sock, const KVTSqlBackend *be, const char *statement) {
  const int result = be->query(inst, sock, statement);
  if (result != KVT_SQL_RESULT_OK || be->collect_results == nullptr) return result;
  const int collected = be->collect_results(sock);
  if (collected != KVT_SQL_RESULT_DOWN) return collected;
  KVTBaseErrLogPrint(kError, "sql (%s): connection lost after part of the statement text ran: not run again",
                     inst->type);
  return KVT_SQL_RESULT_FAIL;
}

using SelectOp = int (*KVTSqlBackend::*)(KVTSqlInstance *, KVTSqlSocket *, const char *) noexcept;

int Select(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement, const char *name, SelectOp select) {
  KVTSqlLogMasked(inst, kDebug, "%s : [%s]", name, statement);
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  if (be == nullptr) return -1;
  return RunStatement(
      inst, sock, be, statement, [&] { return (be->*select)(inst, sock, statement); }, [] {});
}

bool Empty(const char *statement) { return statement == nullptr || statement[0] == '\0'; }

}  // namespace

extern "C" {

int KVTSqlInitialInstance(KVTSqlInstance *inst, const char *database, const char *server,
                          const char *login, const char *password, const char *port,
                          int num_sockets, const char *type, int log_queries,
                          int reconnect_time) noexcept {
  return Initialise(inst, {database, server, login, password, port, num_sockets, type,
                           log_queries, reconnect_time, nullptr, nullptr});
}

int KVTSqlInitialInstanceSSL(KVTSqlInstance *inst, const char *database, const char *server,
                             const char *login, const char *password, const char *port,
                             int num_sockets, const char *type, int log_queries,
                             int reconnect_time, const char *ssl1, const char *ssl2,
                             const char *ssl3, const char *ssl4, const char *ssl5) noexcept {
  const char *ssl[] = {ssl1, ssl2, ssl3, ssl4, ssl5};
  return Initialise(inst, {database, server, login, password, port, num_sockets, type,
                           log_queries, reconnect_time, ssl, nullptr});
}

int KVTSqlInitialInstanceCharacterSet(KVTSqlInstance *inst, const char *database,
                                      const char *server, const char *login,
                                      const char *password, const char *port, int num_sockets,
                                      const char *type, int log_queries, int reconnect_time,
                                      const char *character_set) noexcept {
  return Initialise(inst, {database, server, login, password, port, num_sockets, type,
                           log_queries, reconnect_time, nullptr, character_set});
}

int KVTSqlInitialInstanceSSLCharacterSet(KVTSqlInstance *inst, const char *database,
                                         const char *server, const char *login,
                                         const char *password, const char *port,
                                         int num_sockets, const char *type, int log_queries,
                                         int reconnect_time, const char *ssl1, const char *ssl2,
                                         const char *ssl3, const char *ssl4, const char *ssl5,
                                         const char *character_set) noexcept {
  const char *ssl[] = {ssl1, ssl2, ssl3, ssl4, ssl5};
  return Initialise(inst, {database, server, login, password, port, num_sockets, type,
                           log_queries, reconnect_time, ssl, character_set});
}

int KVTSqlInitSocketPool(KVTSqlInstance *inst) noexcept {
  if (inst == nullptr) return 0;
  inst->connect_after = 0;
  inst->sockets = nullptr;
  inst->last_used = nullptr;
  bool connected = false;
  // A failed connect moves connect_after on, so a database that is down costs
  // one attempt here, not one per socket.
  for (int i = 0; i < inst->num_sockets; ++i) {
    KVTBaseErrLogPrint(kDebug, "sql (%s): starting %d", inst->type, i);
    auto *sock = static_cast<KVTSqlSocket *>(KVTBaseMemoryMalloc(sizeof(KVTSqlSocket)));
    if (sock == nullptr) return 0;
    std::memset(sock, 0, sizeof *sock);
    sock->id = static_cast<uint32_t>(i);
    sock->state = KVT_SQL_SOCKET_UNCONNECTED;
    if (int err = pthread_mutex_init(&sock->mutex, nullptr); err != 0) {
      KVTBaseErrLogPrint(kError, "sql (%s): failed to init lock - %s", inst->type, std::strerror(err));
      KVTBaseMemoryFree(sock);
      return 0;
    }
    if (Now() > inst->connect_after && KVTSqlConnectSingleSocket(inst, sock) == 0) connected = true;
    sock->next = inst->sockets;
    inst->sockets = sock;
  }
  if (connected) return 1;
  KVTBaseErrLogPrint(kError, "sql (%s): failed to connect to SQL server", inst->type);
  return 0;
}

int KVTSqlConnectSingleSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return -1;
  KVTBaseErrLogPrint(kDebug, "sql: attempting to connect %s #%d", inst->type, static_cast<int>(sock->id));
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  if (be == nullptr) return -1;
  if (be->init_socket(inst, sock) != 0) {
    KVTBaseErrLogPrint(kError, "sql (%s): failed to connect DB handle #%d", inst->type, static_cast<int>(sock->id));
    inst->connect_after = Now() + inst->reconnect_time;
    sock->state = KVT_SQL_SOCKET_UNCONNECTED;
    return -1;
  }
  KVTBaseErrLogPrint(kDebug, "sql (%s): connected new DB handle #%d", inst->type, static_cast<int>(sock->id));
  sock->state = KVT_SQL_SOCKET_CONNECTED;
  return 0;
}

int KVTSqlCloseSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return -1;
  KVTBaseErrLogPrint(kDebug, "sql (%s): closing sqlsocket %d", inst->type, static_cast<int>(sock->id));
  if (sock->state == KVT_SQL_SOCKET_CONNECTED || sock->conn != nullptr) {
    if (const KVTSqlBackend *be = KVTSqlBackendOf(inst); be != nullptr) {
      if (sock->state == KVT_SQL_SOCKET_CONNECTED) be->close_socket(sock);
      if (sock->conn != nullptr) be->destroy_socket(sock);
    }
  }
  pthread_mutex_destroy(&sock->mutex);
  KVTBaseMemoryFree(sock);
  return 1;
}

int KVTSqlPoolFree(KVTSqlInstance *inst) noexcept {
  if (inst == nullptr) return -1;
  for (KVTSqlSocket *sock = inst->sockets; sock != nullptr;) {
    KVTSqlSocket *next = sock->next;
    KVTSqlCloseSocket(inst, sock);
    sock = next;
  }
  inst->sockets = nullptr;
  inst->last_used = nullptr;  // it pointed into the list just freed
  return 0;
}

KVTSqlSocket *KVTSqlGetSocket(KVTSqlInstance *inst) noexcept {
  if (inst == nullptr) return nullptr;
  KVTSqlSocket *start = inst->last_used != nullptr ? inst->last_used : inst->sockets;
  int skipped = 0, tried = 0;
  KVTSqlSocket *taken = nullptr;
  for (KVTSqlSocket *sock = start; sock != nullptr && taken == nullptr;) {
    // A socket whose mutex is held, by another thread or by the caller, is passed over.
    if (pthread_mutex_trylock(&sock->mutex) == 0) {
      if (sock->state == KVT_SQL_SOCKET_CONNECTED) {
        taken = sock;
      } else if (Now() > inst->connect_after) {
        KVTBaseErrLogPrint(kInfo, "sql (%s): trying to (re)connect unconnected handle %d..", inst->type,
                           static_cast<int>(sock->id));
        ++tried;
        if (KVTSqlConnectSingleSocket(inst, sock) == 0) taken = sock;
      } else {
        ++skipped;
        KVTBaseErrLogPrint(kDebug, "sql (%s): ignoring unconnected handle %d..", inst->type,
                           static_cast<int>(sock->id));
      }
      if (taken == nullptr) pthread_mutex_unlock(&sock->mutex);
    }
    sock = sock->next != nullptr ? sock->next : inst->sockets;
    if (sock == start) break;
  }
  if (taken == nullptr) {
    KVTBaseErrLogPrint(kInfo, "sql (%s): there are no DB handles to use! skipped %d, tried to connect %d",
                       inst->type, skipped, tried);
    return nullptr;
  }
  KVTBaseErrLogPrint(kDebug, "sql (%s): reserving sql socket id %d", inst->type, static_cast<int>(taken->id));
  if (skipped != 0 || tried != 0)
    KVTBaseErrLogPrint(kInfo,
                       "sql (%s): got socket %d after skipping %d unconnected handles, tried to reconnect %d though",
                       inst->type, static_cast<int>(taken->id), skipped, tried);
  inst->last_used = taken->next;
  return taken;
}

int KVTSqlReleaseSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return -1;
  // A lost transaction is the holder's; the next one starts afresh.
  if (sock->transaction == KVT_SQL_TRANSACTION_LOST) sock->transaction = KVT_SQL_TRANSACTION_NONE;
  pthread_mutex_unlock(&sock->mutex);
  KVTBaseErrLogPrint(kDebug, "sql (%s): released sql socket id %d", inst->type, static_cast<int>(sock->id));
  return 0;
}

int KVTSqlSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  if (inst == nullptr || sock == nullptr || Empty(statement)) return -1;
  return Select(inst, sock, statement, __func__, &KVTSqlBackend::select_query);
}

int KVTSqlSelectQueryStreamed(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  if (inst == nullptr || sock == nullptr || Empty(statement)) return -1;
  return Select(inst, sock, statement, __func__, &KVTSqlBackend::select_query_streamed);
}

int KVTSqlFetchRow(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return -1;
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  if (be == nullptr) return -1;
  // Without a connection record there is nothing to fetch from: go straight
  // to the reconnect.
  int result = WithOneReconnect(
      inst, sock, be,
      [&] { return sock->conn != nullptr ? be->fetch_row(sock) : KVT_SQL_RESULT_DOWN; }, [] {});
  if (result != 0) sock->row = nullptr;
  return result;
}

int KVTSqlFinishSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return -1;
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  return be != nullptr ? be->finish_select_query(sock) : -1;
}

int KVTSqlExecuteQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) noexcept {
  if (inst == nullptr || sock == nullptr || Empty(statement)) return -1;
  KVTSqlLogMasked(inst, kDebug, "KVTSqlExecuteQuery : [%s]", statement);
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  if (be == nullptr) return -1;
  return RunStatement(
      inst, sock, be, statement, [&] { return QueryWhole(inst, sock, be, statement); },
      [&] {
        KVTBaseErrLogPrint(kDebug, "KVTSqlExecuteQuery : affected [%d] rows",
                           static_cast<int>(KVTSqlAffectedRows(inst, sock)));
      });
}

int KVTSqlFinishQuery(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return -1;
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  return be != nullptr ? be->finish_query(sock) : -1;
}

int KVTSqlGetSocketExecuteQuery(KVTSqlInstance *inst, const char *statement) noexcept {
  if (inst == nullptr || Empty(statement)) return -1;
  KVTSqlLogMasked(inst, kDebug, "KVTSqlGetSocketExecuteQuery : [%s]", statement);
  KVTSqlSocket *sock = KVTSqlGetSocket(inst);
  if (sock == nullptr) return -1;
  int result = -1;
  if (const KVTSqlBackend *be = KVTSqlBackendOf(inst); be != nullptr) {
    int finished = KVT_SQL_RESULT_OK;
    result = RunStatement(
        inst, sock, be, statement, [&] { return QueryWhole(inst, sock, be, statement); },
        [&] {
          KVTBaseErrLogPrint(kDebug, "KVTSqlGetSocketExecuteQuery : affected [%d] rows",
                             static_cast<int>(KVTSqlAffectedRows(inst, sock)));
          finished = KVTSqlFinishQuery(inst, sock);
        });
    if (result == KVT_SQL_RESULT_OK && finished != KVT_SQL_RESULT_OK) result = -1;
    // The caller has no socket to ask for the database's text: it goes to the log here.
    if (result != KVT_SQL_RESULT_OK)
      KVTBaseErrLogPrint(kError, "KVTSqlGetSocketExecuteQuery : failed - %s", KVTSqlError(inst, sock));
  }
  KVTSqlReleaseSocket(inst, sock);
  return result;
}

int KVTSqlNumFields(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return -1;
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  return be != nullptr ? be->num_fields(sock) : -1;
}

int KVTSqlNumRows(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return -1;
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  return be != nullptr ? static_cast<int>(be->num_rows(sock)) : -1;
}

uint32_t KVTSqlAffectedRows(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return UINT32_MAX;
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  return be != nullptr ? static_cast<uint32_t>(be->affected_rows(sock)) : UINT32_MAX;
}

const char *KVTSqlError(KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  if (inst == nullptr || sock == nullptr) return "";
  const KVTSqlBackend *be = KVTSqlBackendOf(inst);
  if (be == nullptr) return "unknown database";
  // Client texts may quote the statement; callers log this text as it is.
  thread_local char text[1024];
  KVTBaseStringNCpy(text, be->error(sock), static_cast<int>(sizeof text));
  KVTSqlMaskDatabaseText(inst, text);
  return text;
}

void KVTSqlFreeInstance(KVTSqlInstance *inst) noexcept {
  if (inst == nullptr) return;
  if (inst->sockets != nullptr) KVTSqlPoolFree(inst);
  inst->connect_after = 0;
  inst->sockets = nullptr;
  inst->last_used = nullptr;
}

int KVTSqlCheckPoolSize(const char *setting, int num_sockets, int minimum) noexcept {
  if (num_sockets >= minimum) return 0;
  KVTBaseErrLogPrint(kError, "KVTSqlCheckPoolSize: %s[%d] is below the %d sockets this program needs",
                     setting != nullptr ? setting : "", num_sockets, minimum);
  return -1;
}

}  // extern "C"
