// The instance's pool of SQL handles over the loaded driver: reservation
// without waiting, recycling by lifetime and query budget, and one reconnect
// and retry when the driver reports a lost connection (a single statement
// only: never a fetch, nor anything inside a transaction).
#ifndef KVT_SQL_POOL_H
#define KVT_SQL_POOL_H

#include "otpsql_inst.h"

namespace kvt {

inline constexpr int kMaxSqlSocks = 256;

// Opens num_sql_socks handles (the list runs from the highest id down).
// 1 when at least one connected, -1 otherwise; the handles stay listed
// either way, for pool_free.
int pool_init(OTPSQL_INST *inst);
// Closes every handle and empties the list.
void pool_free(OTPSQL_INST *inst);
// Closes and frees one handle. Answers 1.
int pool_close_socket(OTPSQL_INST *inst, SQLSOCK *sock);
// Connects one handle: 0, or -1 with connect_after moved on.
int pool_connect(SQLSOCK *sock, OTPSQL_INST *inst);
// Reserves a free handle (its mutex stays held) or answers NULL at once.
SQLSOCK *pool_get_socket(OTPSQL_INST *inst);
// Gives a reserved handle back. Answers 0.
int pool_release_socket(OTPSQL_INST *inst, SQLSOCK *sock);
// Runs a statement: 0, the driver's error result, or -1 (empty statement,
// failed reconnect, failure after the reconnect). A lost connection is
// connected again and the statement run once more, except inside a
// transaction (InTransaction), where it answers SQL_DOWN at once.
int pool_query(SQLSOCK *sock, OTPSQL_INST *inst, const char *statement);
// The same for a select, whose result stays on the handle.
int pool_select_query(SQLSOCK *sock, OTPSQL_INST *inst, const char *statement);
// Moves to the next row (sock->row, NULL after the last): 0, or the
// driver's error result. A lost connection fails the fetch with an error
// line: its rows went with it, and a new connection has none to fetch
// (the handle is connected again for its next statement, outside a
// transaction).
int pool_fetch_row(SQLSOCK *sock, OTPSQL_INST *inst);
// Closes the handle's connection, which the database has lost or must
// forget (an open transaction is rolled back with it); its next statement
// connects it again.
void pool_drop_connection(SQLSOCK *sock, OTPSQL_INST *inst) noexcept;
// Marks the handle, while this lives on this thread, as inside a
// transaction its connection holds: a lost connection then fails the
// statement, fetch or commit that found it and is never mended by a
// reconnect and a rerun, which would run the rest of the transaction on a
// new connection outside it (the database rolled it back with the old one).
class InTransaction {
 public:
  explicit InTransaction(SQLSOCK *sock) noexcept;
  ~InTransaction();
  InTransaction(const InTransaction &) = delete;
  InTransaction &operator=(const InTransaction &) = delete;
  // The connection was lost inside the transaction.
  bool lost() const noexcept { return lost_; }
  // Marks the transaction of sock open on this thread, if any, lost: true
  // when there is one (nothing may then be mended).
  static bool mark_lost(const SQLSOCK *sock) noexcept;

 private:
  SQLSOCK *sock_;
  bool lost_ = false;
  InTransaction *outer_;
};
// Rows the handle's last statement changed (or matched), as the driver
// counts them; -1 when the driver cannot tell.
int pool_affected_rows(SQLSOCK *sock, OTPSQL_INST *inst) noexcept;
// The handles one call reserves on its thread while a HeldHandles of that
// call lives: when the call is cut short by an exception, release_all gives
// back exactly those (each after its select is finished), never a handle
// another request holds on another thread or that the server keeps.
class HeldHandles {
 public:
  HeldHandles() noexcept;
  ~HeldHandles();
  HeldHandles(const HeldHandles &) = delete;
  HeldHandles &operator=(const HeldHandles &) = delete;
  void release_all() noexcept;

 private:
  friend SQLSOCK *pool_get_socket(OTPSQL_INST *inst);
  friend int pool_release_socket(OTPSQL_INST *inst, SQLSOCK *sock);
  void add(OTPSQL_INST *inst, SQLSOCK *sock) noexcept;
  void remove(const SQLSOCK *sock) noexcept;

  // A call holds at most two handles at once; more are simply not noted.
  static constexpr int kMax = 8;
  struct Held {
    OTPSQL_INST *inst;
    SQLSOCK *sock;
  };
  Held held_[kMax];
  int count_ = 0;
  HeldHandles *outer_;
};
// Appends the statement to the trace file when tracing is on.
void pool_query_log(REQUEST *request, OTPSQL_INST *inst, const char *statement);

}  // namespace kvt

#endif
