// What the generic layer needs from each backend, and the table that chooses
// a backend by the instance's type text. Internal to the database layer.
#ifndef KVT_SQL_BACKEND_H
#define KVT_SQL_BACKEND_H

#include "KVTBaseMemory.h"
#include "KVTSql.h"

#include <cstdint>
#include <cstring>
#include <string_view>

// Every entry is noexcept, as the backends' functions are: the generic layer
// calls them without a barrier of its own.
struct KVTSqlBackend {
  int (*init_socket)(KVTSqlInstance *, KVTSqlSocket *) noexcept;
  int (*close_socket)(KVTSqlSocket *) noexcept;
  int (*destroy_socket)(KVTSqlSocket *) noexcept;
  int (*query)(KVTSqlInstance *, KVTSqlSocket *, const char *) noexcept;
  int (*select_query)(KVTSqlInstance *, KVTSqlSocket *, const char *) noexcept;
  int (*fetch_row)(KVTSqlSocket *) noexcept;
  int (*finish_query)(KVTSqlSocket *) noexcept;
  int (*finish_select_query)(KVTSqlSocket *) noexcept;
  int (*num_fields)(KVTSqlSocket *) noexcept;
  int64_t (*num_rows)(KVTSqlSocket *) noexcept;
  int64_t (*affected_rows)(KVTSqlSocket *) noexcept;
  const char *(*error)(KVTSqlSocket *) noexcept;
  // A select whose rows come from the server as they are fetched; backends
  // that have no such thing give their select_query.
  int (*select_query_streamed)(KVTSqlInstance *, KVTSqlSocket *, const char *) noexcept;
  // Collects the results that a text of several statements still has after
  // query (0, 1, -1 for the first that fails); nullptr where a text is one statement.
  int (*collect_results)(KVTSqlSocket *) noexcept;
  // 1 when the session holds a transaction (or runs without autocommit), 0
  // when not, -1 when the backend cannot tell; nullptr: cannot tell.
  int (*in_transaction)(KVTSqlSocket *) noexcept;
};

// in_transaction of the backends that commit every statement: never one.
int KVTSqlNoTransaction(KVTSqlSocket *) noexcept;

// Backends by the word their type text begins with.
enum class KVTSqlKind { None, Mysql, Oracle, Cubrid, Stub, UnixOdbc };

// The row of the type table that a type text matches: the words are compared
// in table order, case-insensitively, over the word's length only.
struct KVTSqlTypeRow {
  std::string_view word;
  KVTSqlKind kind;
  const KVTSqlBackend *backend;  // nullptr: no backend in this build
};

// The first row whose word begins the type text; nullptr when none does.
const KVTSqlTypeRow *KVTSqlTypeLookup(const char *type) noexcept;

// The instance's backend; logs "sql: unknown database type[%s]" and answers
// nullptr for a type without one.
const KVTSqlBackend *KVTSqlBackendOf(const KVTSqlInstance *inst) noexcept;

// The connection record's life, the same in every backend: made from the
// tracked allocator at a socket's first connect, emptied by Release (which
// gives back whatever the record still holds) and cleared for reuse at every
// later connect, released and freed with the socket.
template <typename Conn, void (*Release)(Conn *)>
struct KVTSqlConnRecord {
  static Conn *Of(KVTSqlSocket *sock) { return sock != nullptr ? static_cast<Conn *>(sock->conn) : nullptr; }

  // The socket's record, cleared and bound to inst; nullptr when no memory is left.
  static Conn *Prepare(const KVTSqlInstance *inst, KVTSqlSocket *sock) {
    Conn *conn = Of(sock);
    if (conn == nullptr) {
      conn = static_cast<Conn *>(KVTBaseMemoryMalloc(sizeof(Conn)));
      if (conn == nullptr) return nullptr;
      sock->conn = conn;
    } else {
      Release(conn);
    }
    std::memset(conn, 0, sizeof *conn);
    conn->inst = inst;
    sock->row = nullptr;
    return conn;
  }

  static int Close(KVTSqlSocket *sock) {
    if (Conn *conn = Of(sock); conn != nullptr) Release(conn);
    if (sock != nullptr) sock->row = nullptr;
    return 0;
  }

  static int Destroy(KVTSqlSocket *sock) {
    if (Conn *conn = Of(sock); conn != nullptr) {
      Release(conn);
      KVTBaseMemoryFree(conn);
      sock->conn = nullptr;
      sock->row = nullptr;
    }
    return 0;
  }
};

extern const KVTSqlBackend KVTSqlMysqlBackend;
extern const KVTSqlBackend KVTSqlOracleBackend;
extern const KVTSqlBackend KVTSqlCubridBackend;
extern const KVTSqlBackend KVTSqlUnixOdbcBackend;
extern const KVTSqlBackend KVTSqlStubBackend;

#endif
