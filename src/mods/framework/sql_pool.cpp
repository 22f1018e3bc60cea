/*
 * Keeps a ring of SQL handles for each instance, each guarded by its own mutex: pool_get_socket
 * walks the ring from the handle after the last one reserved, try-locks each handle, recycles or
 * reconnects it as needed and returns it still locked, and pool_release_socket unlocks it.
 * Statements and fetches go through with_reconnect, which checks the thread's open transactions
 * before it mends a lost connection. InTransaction and HeldHandles each form a per-thread chain
 * through outer_, so each must be destroyed on its own thread, in the reverse order of
 * construction. Each reservation and release is noted in the thread's current HeldHandles, so that
 * release_all can give back what an exception left held.
 */
#include "sql_pool.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "module_log.h"

namespace kvt {
namespace {

// Written by any thread that finds no handle; because it holds a time() value, the failure line
// appears at most once per second.
time_t g_last_logged_failure = 0;  // the last "no database handles" line
// Null when no HeldHandles lives on this thread; reservations then go unrecorded.
thread_local HeldHandles *t_held = nullptr;  // the ledger of this thread's current call

SQL_CONFIG *cfg(OTPSQL_INST *inst) { return sql_config(inst); }

// tried counts every attempt, whether it succeeds or not, for the debug and failure lines of
// pool_get_socket.
bool reconnect(SQLSOCK *sock, OTPSQL_INST *inst, int &tried) {
  log_line(L_INFO, "get_socket", "trying to (re)connect unconnected handle #%d", sock->id);
  ++tried;
  return pool_connect(sock, inst) == 0;
}

// Closes a handle whose budget is used up and connects it again at once;
// true when it is usable afterwards.
bool recycle(SQLSOCK *sock, OTPSQL_INST *inst, const char *why, int &tried) {
  log_line(L_INFO, "get_socket", "closing socket %d as its %s has been exceeded", sock->id, why);
  inst->module->sql_close(sock, cfg(inst));
  sock->state = sockunconnected;
  return reconnect(sock, inst, tried);
}

// The head of a chain linked through outer_; mark_lost walks it from the innermost transaction
// outward.
thread_local InTransaction *t_transaction = nullptr;  // the innermost open transaction of this thread

// One statement or fetch (call), with a reconnect when the driver reports a
// lost connection: a statement outside a transaction is then run once more;
// a fetch is not (the new connection has no rows to fetch), nor is anything
// inside a transaction, which the database rolled back with the connection.
template <typename Call>
int with_reconnect(SQLSOCK *sock, OTPSQL_INST *inst, const char *function, bool is_fetch, Call call) {
  // A handle with no connection object skips the first try and goes straight to mending.
  if (sock->conn) {
    int r = call();
    if (r != SQL_DOWN) return r;
  }
  // Checked before any close or reconnect, so the connection of a transaction is left as it is;
  // the mark then tells TransactionAttempt's destructor to drop the connection instead of rolling
  // back.
  if (InTransaction::mark_lost(sock)) {
    log_line(L_ERR, function, "connection lost inside a transaction: not run again on a new connection");
    return SQL_DOWN;
  }
  // A fetch closes only when a connection object remains; a statement closes only when the state
  // says connected.
  bool close_needed = is_fetch ? sock->conn != nullptr : sock->state == sockconnected;
  if (close_needed) inst->module->sql_close(sock, cfg(inst));
  // On failure pool_connect also moves connect_after forward, so pool_get_socket leaves
  // unconnected handles alone until the delay passes.
  if (pool_connect(sock, inst) != 0) {
    log_line(L_ERR, function, "reconnect failed, database down?");
    return -1;
  }
  if (is_fetch) {
    log_line(L_ERR, function, "connection lost: the rows of the select went with it, none is fetched again");
    return -1;
  }
  // Only 0 passes through from the rerun; any other result, a second SQL_DOWN included, becomes
  // -1.
  if (call() == 0) return 0;
  log_line(L_ERR, function, "failed after re-connect");
  return -1;
}

}  // namespace

int pool_connect(SQLSOCK *sock, OTPSQL_INST *inst) {
  log_line(L_INFO, "connect_single_socket", "attempting to connect %s #%d", inst->module->name, sock->id);
  if (inst->module->sql_init_socket(sock, cfg(inst)) != 0) {
    log_line(L_ERR | L_CONS, "connect_single_socket", "failed to connect database handle #%d", sock->id);
    // connect_after belongs to the instance, so one failed handle holds back reconnects of every
    // unconnected handle.
    inst->connect_after = time(nullptr) + cfg(inst)->sql_connect_failure_retry_delay;
    sock->state = sockunconnected;
    return -1;
  }
  log_line(L_INFO, "connect_single_socket", "connected new database handle #%d", sock->id);
  sock->state = sockconnected;
  // The connect time is kept only when a lifetime is set, since only the lifetime check reads it.
  if (cfg(inst)->lifetime) sock->connected = time(nullptr);
  // The max_queries budget counts from the new connection.
  sock->queries = 0;
  return 0;
}

int pool_init(OTPSQL_INST *inst) {
  inst->connect_after = 0;
  inst->sqlpool = nullptr;
  bool any = false;
  // Each handle is pushed on the front, so with 3 socks the list runs #2, #1, #0.
  for (int id = 0; id < cfg(inst)->sql_num_socks; ++id) {
    log_line(L_DBG, "init_socketpool", "starting #%d", id);
    auto *sock = static_cast<SQLSOCK *>(rad_malloc(sizeof(SQLSOCK)));
    // The handles made so far stay listed, for pool_free.
    if (!sock) return -1;
    memset(sock, 0, sizeof *sock);
    sock->id = id;
    sock->conn = nullptr;
    sock->state = sockunconnected;
    if (int err = pthread_mutex_init(&sock->mutex, nullptr)) {
      log_line(L_ERR, "init_socketpool", "failed to initialize mutex (%s)", strerror(err));
      free(sock);
      return -1;
    }
    // After a failed connect, later handles of this loop are skipped until time() passes
    // connect_after, and are left for pool_get_socket to connect.
    if (time(nullptr) > inst->connect_after && pool_connect(sock, inst) == 0) any = true;
    sock->next = inst->sqlpool;
    inst->sqlpool = sock;
  }
  inst->last_used = nullptr;
  if (any) return 1;
  log_line(L_DBG, "init_socketpool", "failed to connect to any SQL server");
  return -1;
}

int pool_close_socket(OTPSQL_INST *inst, SQLSOCK *sock) {
  log_line(L_INFO, "close_socket", "closing sql socket #%d", sock->id);
  // Only a connected handle is closed; sql_destroy_socket is optional in the driver table.
  if (sock->state == sockconnected) inst->module->sql_close(sock, cfg(inst));
  if (inst->module->sql_destroy_socket) inst->module->sql_destroy_socket(sock, cfg(inst));
  pthread_mutex_destroy(&sock->mutex);
  free(sock);
  return 1;
}

void pool_free(OTPSQL_INST *inst) {
  SQLSOCK *sock = inst->sqlpool;
  while (sock) {
    // next is read first because pool_close_socket frees sock.
    SQLSOCK *next = sock->next;
    pool_close_socket(inst, sock);
    sock = next;
  }
  inst->sqlpool = nullptr;
  inst->last_used = nullptr;
}

SQLSOCK *pool_get_socket(OTPSQL_INST *inst) {
  time_t now = time(nullptr);
  int skipped = 0, tried = 0;
  // Starts after the last reserved handle, so reservations rotate around the ring instead of
  // always taking the head.
  SQLSOCK *start = inst->last_used ? inst->last_used : inst->sqlpool;
  SQLSOCK *sock = start;
  while (sock) {
    // try-lock, never wait: a handle held by another thread is skipped without counting as
    // skipped.
    if (pthread_mutex_trylock(&sock->mutex) == 0) {
      bool usable;
      int lifetime = cfg(inst)->lifetime, max_queries = cfg(inst)->max_queries;
      // The comparison is strict: connected at 100 with lifetime 60, the handle is recycled at now
      // 161, not 160.
      if (sock->state == sockconnected && lifetime && sock->connected + lifetime < now)
        usable = recycle(sock, inst, "lifetime", tried);
      else if (sock->state == sockconnected && max_queries && sock->queries >= max_queries)
        usable = recycle(sock, inst, "max_queries", tried);
      else if (sock->state == sockconnected)
        usable = true;
      else
        usable = now > inst->connect_after && reconnect(sock, inst, tried);

      if (usable) {
        debug_line("get_socket", "reserving sql socket id #%d", sock->id);
        if (skipped || tried)
          debug_line("get_socket", "got socket #%d after skipping %d unconnected handles, tried to reconnect %d though",
                     sock->id, skipped, tried);
        // May become null at the list's end; the next walk then starts at sqlpool.
        inst->last_used = sock->next;
        // Counted per reservation, not per statement: with max_queries 100, reservations 1 to 100
        // use the connection and the 101st recycles it.
        ++sock->queries;
        if (t_held) t_held->add(inst, sock);
        return sock;
      }
      debug_line("get_socket", "ignoring unconnected handle #%d", sock->id);
      ++skipped;
      pthread_mutex_unlock(&sock->mutex);
    }
    sock = sock->next ? sock->next : inst->sqlpool;
    // One full turn of the ring at most.
    if (sock == start) break;
  }
  if (now > g_last_logged_failure) {
    g_last_logged_failure = now;
    log_line(L_ERR, "get_socket", "there are no database handles to use! skipped %d, tried to connect %d", skipped,
             tried);
  }
  return nullptr;
}

// The caller must hold the handle from pool_get_socket; it leaves the ledger first, so that
// release_all cannot release it a second time.
int pool_release_socket(OTPSQL_INST *, SQLSOCK *sock) {
  if (t_held) t_held->remove(sock);
  pthread_mutex_unlock(&sock->mutex);
  debug_line("release_socket", "released sql socket id #%d", sock->id);
  return 0;
}

int pool_query(SQLSOCK *sock, OTPSQL_INST *inst, const char *statement) {
  // A null or empty statement answers -1 without touching the handle.
  if (!statement || !*statement) return -1;
  char *text = const_cast<char *>(statement);
  return with_reconnect(sock, inst, "query", false,
                        [&] { return inst->module->sql_query(sock, cfg(inst), text); });
}

int pool_select_query(SQLSOCK *sock, OTPSQL_INST *inst, const char *statement) {
  if (!statement || !*statement) return -1;
  char *text = const_cast<char *>(statement);
  return with_reconnect(sock, inst, "select_query", false,
                        [&] { return inst->module->sql_select_query(sock, cfg(inst), text); });
}

int pool_fetch_row(SQLSOCK *sock, OTPSQL_INST *inst) {
  return with_reconnect(sock, inst, "fetch_row", true, [&] { return inst->module->sql_fetch_row(sock, cfg(inst)); });
}

void pool_drop_connection(SQLSOCK *sock, OTPSQL_INST *inst) noexcept {
  // Also closes when a connection object remains under an unconnected state.
  if (sock->state == sockconnected || sock->conn) inst->module->sql_close(sock, cfg(inst));
  sock->state = sockunconnected;
}

// Pushes this onto the thread's chain; outer_ restores the previous head on destruction.
InTransaction::InTransaction(SQLSOCK *sock) noexcept : sock_(sock), outer_(t_transaction) { t_transaction = this; }

InTransaction::~InTransaction() { t_transaction = outer_; }

bool InTransaction::mark_lost(const SQLSOCK *sock) noexcept {
  // The innermost matching transaction is marked; outer ones on the same handle stay unmarked.
  for (InTransaction *open = t_transaction; open; open = open->outer_)
    if (open->sock_ == sock) {
      open->lost_ = true;
      return true;
    }
  return false;
}

int pool_affected_rows(SQLSOCK *sock, OTPSQL_INST *inst) noexcept {
  return inst->module->sql_affected_rows ? inst->module->sql_affected_rows(sock, cfg(inst)) : -1;
}

HeldHandles::HeldHandles() noexcept : outer_(t_held) { t_held = this; }

HeldHandles::~HeldHandles() { t_held = outer_; }

void HeldHandles::add(OTPSQL_INST *inst, SQLSOCK *sock) noexcept {
  // Beyond kMax handles, a reservation is silently not recorded, and release_all will not give it
  // back.
  if (count_ < kMax) held_[count_++] = Held{inst, sock};
}

void HeldHandles::remove(const SQLSOCK *sock) noexcept {
  for (int i = 0; i < count_; ++i)
    if (held_[i].sock == sock) {
      // The last entry fills the gap, so order is not kept.
      held_[i] = held_[--count_];
      return;
    }
}

void HeldHandles::release_all() noexcept {
  // Each release takes its handle off the ledger; the walk counts down on
  // its own all the same, so that it ends whatever a release does.
  for (int i = count_; i-- > 0;) {
    auto [inst, sock] = held_[i];
    // The pending select is finished only while a connection object exists.
    if (sock->conn) inst->module->sql_finish_select_query(sock, cfg(inst));
    pool_release_socket(inst, sock);
  }
  // Reset after the walk, whatever the releases left.
  count_ = 0;
}

}  // namespace kvt
