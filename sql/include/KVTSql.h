/*
 * The database access layer: one pooled interface of connect, reserve,
 * statement, fetch, count, finish and release over several database clients.
 *
 * An instance holds one database setting and its pool of sockets (one client
 * connection each). A caller reserves a socket, runs a select and fetches its
 * rows as arrays of texts, or runs a non-select statement, finishes it and
 * gives the socket back. A lost connection is closed, connected again and the
 * operation retried once, unless the connection held a transaction: its work is
 * gone with it, and the operation answers -1 (see KVTSqlExecuteQuery).
 *
 * Every connect learns how the database behind it reads string literals (for
 * ODBC, the database behind the data source; for the MySQL family, in which
 * character set), and KVTSqlEscapeLiteral writes by that. Lines that quote
 * statements or the database's texts show the instance's secrets as asterisks,
 * as they are and as the escapes write them.
 *
 * No C++ exception leaves a function of the layer or of its backends
 * (KVT_SQL_NOEXCEPT): when one comes up inside (memory refused to a C++
 * allocation, a client library that throws), the function logs
 * "<function>: out of memory" (or the exception's text) at error level and
 * answers its failure value; one that otherwise always answers 0 answers -1.
 */
#ifndef KVT_SQL_H
#define KVT_SQL_H

#include <pthread.h>
#include <stdint.h>

#include "KVTBaseExport.h"

/* noexcept for C++ callers, nothing for C. */
#define KVT_SQL_NOEXCEPT KVT_BASE_NOEXCEPT

#ifdef __cplusplus
extern "C" {
#endif

/* Socket states. */
enum {
  KVT_SQL_SOCKET_CONNECTED = 0,
  KVT_SQL_SOCKET_UNCONNECTED = 1
};

/* Results of the backends' statement operations. */
enum {
  KVT_SQL_RESULT_OK = 0,
  KVT_SQL_RESULT_DOWN = 1, /* the connection is lost: reconnect once, retry once */
  KVT_SQL_RESULT_FAIL = -1
};

/* Where a socket stands with a transaction the caller began on it. */
enum {
  KVT_SQL_TRANSACTION_NONE = 0,
  KVT_SQL_TRANSACTION_OPEN = 1, /* a statement of the caller's began one (START TRANSACTION, BEGIN) */
  KVT_SQL_TRANSACTION_LOST = 2  /* the connection went while one was open: its work is gone */
};

/* How the database behind a connection reads a string literal. */
enum {
  KVT_SQL_LITERAL_UNKNOWN = 0,    /* nothing learned yet: the instance's type decides */
  KVT_SQL_LITERAL_QUOTES = 1,     /* a quote is doubled; a backslash is an ordinary character */
  KVT_SQL_LITERAL_BACKSLASHES = 2 /* MySQL family: a backslash escapes, characters are read in charset */
};

/* Capacities of the instance's texts, terminator included. */
#define KVT_SQL_PORT_SIZE 20
#define KVT_SQL_DATABASE_SIZE 256
#define KVT_SQL_NAME_SIZE 64
#define KVT_SQL_SSL_LONG_SIZE 256
#define KVT_SQL_SSL_SHORT_SIZE 64

/* One pooled connection. */
typedef struct KVTSqlSocket {
  uint32_t id;                  /* number within the pool, 0 to num_sockets - 1 */
  pthread_mutex_t mutex;        /* held from reservation to release */
  struct KVTSqlSocket *next;    /* next socket of the list, or NULL */
  int state;                    /* KVT_SQL_SOCKET_CONNECTED or _UNCONNECTED */
  void *conn;                   /* the backend's connection record, or NULL */
  char **row;                   /* current row after a fetch; NULL after the last row */
  int transaction;              /* KVT_SQL_TRANSACTION_...; LOST until a ROLLBACK or the release */
} KVTSqlSocket;

/* The five SSL texts, stored in the order given; no backend reads them. */
typedef struct KVTSqlSslSettings {
  char text[4][KVT_SQL_SSL_LONG_SIZE];
  char fifth[KVT_SQL_SSL_SHORT_SIZE];
} KVTSqlSslSettings;

/* What a connect learned about the literals of the database behind it. */
typedef struct KVTSqlLiteralRules {
  int dialect;                       /* KVT_SQL_LITERAL_... */
  char charset[KVT_SQL_NAME_SIZE];   /* BACKSLASHES: the character set the server reads statements in */
} KVTSqlLiteralRules;

/* One database setting with its pool. */
typedef struct KVTSqlInstance {
  int64_t connect_after;        /* ordinary connects only when now > this */
  KVTSqlSocket *sockets;        /* the pool's list (owned), NULL when empty */
  KVTSqlSocket *last_used;      /* where the next reservation starts; NULL: the first */
  int num_sockets;
  int log_queries;              /* non-zero: backends log each statement at debug level */
  int reconnect_time;           /* seconds to wait after a failed connect */
  char port[KVT_SQL_PORT_SIZE];
  char database[KVT_SQL_DATABASE_SIZE];
  char server[KVT_SQL_NAME_SIZE];
  char login[KVT_SQL_NAME_SIZE];
  char password[KVT_SQL_NAME_SIZE];
  char type[KVT_SQL_NAME_SIZE];
  char character_set[KVT_SQL_NAME_SIZE];
  int ssl;
  KVTSqlSslSettings ssl_settings;
  /* Caller-owned, NULL-terminated list of texts (passwords, seeds) that every
   * line the layer logs for this instance shows as asterisks, besides
   * `password`. Set it after the initialisation; NULL for none. */
  const char *const *log_secrets;
  /* Set by every connect from what the database behind it says (for ODBC, the
   * database behind the data source); KVTSqlEscapeLiteral writes by it. */
  KVTSqlLiteralRules literal;
} KVTSqlInstance;

/* Clears inst, fills it from the settings and builds its pool.
 * Returns 0 with at least one socket connected; -1 otherwise, with the pool freed. */
int KVTSqlInitialInstance(KVTSqlInstance *inst, const char *database, const char *server,
                          const char *login, const char *password, const char *port,
                          int num_sockets, const char *type, int log_queries,
                          int reconnect_time) KVT_SQL_NOEXCEPT;

/* As KVTSqlInitialInstance, and stores the five SSL texts with ssl set to 1.
 * Returns 0 or -1 as KVTSqlInitialInstance. */
int KVTSqlInitialInstanceSSL(KVTSqlInstance *inst, const char *database, const char *server,
                             const char *login, const char *password, const char *port,
                             int num_sockets, const char *type, int log_queries,
                             int reconnect_time, const char *ssl1, const char *ssl2,
                             const char *ssl3, const char *ssl4, const char *ssl5) KVT_SQL_NOEXCEPT;

/* As KVTSqlInitialInstance, and stores the character set when it is not NULL.
 * Returns 0 or -1 as KVTSqlInitialInstance. */
int KVTSqlInitialInstanceCharacterSet(KVTSqlInstance *inst, const char *database,
                                      const char *server, const char *login,
                                      const char *password, const char *port, int num_sockets,
                                      const char *type, int log_queries, int reconnect_time,
                                      const char *character_set) KVT_SQL_NOEXCEPT;

/* Both of the above: five SSL texts, then the character set (may be NULL).
 * Returns 0 or -1 as KVTSqlInitialInstance. */
int KVTSqlInitialInstanceSSLCharacterSet(KVTSqlInstance *inst, const char *database,
                                         const char *server, const char *login,
                                         const char *password, const char *port,
                                         int num_sockets, const char *type, int log_queries,
                                         int reconnect_time, const char *ssl1, const char *ssl2,
                                         const char *ssl3, const char *ssl4, const char *ssl5,
                                         const char *character_set) KVT_SQL_NOEXCEPT;

/* Builds num_sockets sockets, connecting while the database answers.
 * Returns 1 when at least one socket connected, else 0 (what was built stays in the list). */
int KVTSqlInitSocketPool(KVTSqlInstance *inst) KVT_SQL_NOEXCEPT;

/* Connects one socket with the instance's backend.
 * Returns 0 when connected; -1 when not (socket unconnected, connect_after moved on). */
int KVTSqlConnectSingleSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Closes and frees one socket (its connection record and mutex too); sock is gone after.
 * Returns 1; -1 for a NULL socket, leaving everything as it was. */
int KVTSqlCloseSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Closes and frees every socket of the pool; sockets becomes NULL.
 * Returns 0; -1 for a NULL instance. */
int KVTSqlPoolFree(KVTSqlInstance *inst) KVT_SQL_NOEXCEPT;

/* Reserves a connected socket, trying unconnected ones once their delay has passed.
 * Returns the socket, locked; NULL when none can be had (nothing stays locked). */
KVTSqlSocket *KVTSqlGetSocket(KVTSqlInstance *inst) KVT_SQL_NOEXCEPT;

/* Gives a reserved socket back (unlocks it); a lost transaction is forgotten.
 * Returns 0; -1 for a NULL socket. */
int KVTSqlReleaseSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Runs a select on a reserved socket, reconnecting once on a lost connection
 * (not inside a transaction: see KVTSqlExecuteQuery).
 * Returns 0 with rows ready to fetch; -1 on failure or an empty statement. */
int KVTSqlSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Like KVTSqlSelectQuery, but for the MySQL backend the rows are fetched from the
 * server as KVTSqlFetchRow asks for them (mysql_use_result), so that the client
 * never holds the whole result: the socket must run nothing else until
 * KVTSqlFinishSelectQuery. Other backends do what KVTSqlSelectQuery does.
 * A fetch that fails in the middle of the rows answers -1, never the end of the rows.
 * Returns 0 with rows ready to fetch; -1 on failure or an empty statement. */
int KVTSqlSelectQueryStreamed(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Fetches the next row of the select into sock->row (NULL after the last row).
 * Returns 0; -1 on failure, with sock->row NULL. */
int KVTSqlFetchRow(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Releases the select's result and row buffers.
 * Returns the backend's result (0, 1 lost connection, -1); -1 for an unknown type. */
int KVTSqlFinishSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Runs a non-select statement on a reserved socket and collects every result of the
 * text, reconnecting once on a lost connection. A connection lost while the socket
 * held a transaction is not retried: the statement answers -1 and so does every later
 * one (a COMMIT too) until a ROLLBACK or the release; the socket is connected again.
 * Returns 0; -1 on failure of any statement of the text, or for an empty statement. */
int KVTSqlExecuteQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Ends a non-select statement (collects what the connection still holds).
 * Returns the backend's result (0, 1 lost connection, -1); -1 for an unknown type. */
int KVTSqlFinishQuery(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Reserves a socket, runs a non-select statement, finishes it and gives the socket back;
 * a failure of any statement of the text logs the database's text at error level.
 * Returns 0; -1 on failure (the socket is given back on every path). */
int KVTSqlGetSocketExecuteQuery(KVTSqlInstance *inst, const char *statement) KVT_SQL_NOEXCEPT;

/* Column count of the current result.
 * Returns the count; -1 for an unknown type or a failure. */
int KVTSqlNumFields(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Row count of the current result (backends that cannot tell: the affected-row count).
 * Returns the count; -1 for an unknown type or a failure. */
int KVTSqlNumRows(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Rows the last statement changed (matched, for MySQL), as an unsigned 32-bit number.
 * Returns all bits set (-1 printed with %d) for an unknown type or a failure. */
uint32_t KVTSqlAffectedRows(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Text of the last error on the socket, secrets masked; valid until the next call.
 * Returns "unknown database" for an unknown type; never NULL. */
const char *KVTSqlError(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the pool and clears connect_after, sockets and last_used; the record stays the
 * caller's. Does nothing for a NULL instance. */
void KVTSqlFreeInstance(KVTSqlInstance *inst) KVT_SQL_NOEXCEPT;

/* Start-up check of a pool size that a program needs: logs the setting's name and both
 * numbers at error level when num_sockets is below minimum. Returns 0 when it is enough, else -1. */
int KVTSqlCheckPoolSize(const char *setting, int num_sockets, int minimum) KVT_SQL_NOEXCEPT;

/* Writes value as the inside of a single-quoted string literal as the database behind
 * the instance's connections reads it: for the MySQL family (the MySQL type, or an ODBC
 * data source whose database says it is MySQL or MariaDB) the client library's escape
 * in the connection's character set, so that no multibyte character hides a quote or a
 * backslash; quotes doubled for the others (and for a MySQL server that reads no
 * backslash escapes). Before the first connect the type decides. Writes at most
 * size - 1 bytes, always terminated when size > 0. Returns the length of the whole
 * escaped text, so a result of size or more means out holds only part of it. */
size_t KVTSqlEscapeLiteral(const KVTSqlInstance *inst, const char *value, char *out,
                           size_t size) KVT_SQL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
