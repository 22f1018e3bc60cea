/*
 * The CUBRID backend of the database layer, over the CCI client library.
 * The instance's server and port name the broker, database the database;
 * connections use the character set "utf-8". Every statement is prepared on
 * its own request handle; a non-select statement is committed at once and a
 * failed one rolled back. Statement results: 0 success, 1 connection lost,
 * -1 failure.
 */
#ifndef KVT_SQL_CUBRID_H
#define KVT_SQL_CUBRID_H

#include "KVTSql.h"

#include <cas_cci.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVT_SQL_CUBRID_TEXT_SIZE 256
#define KVT_SQL_CUBRID_CHARSET "utf-8"

/* The socket's connection record; it stays with the socket until it is destroyed. */
typedef struct KVTSqlCubridConn {
  int con;            /* connection handle; 0 or negative without a connection */
  int req;            /* request handle of the current statement; 0 when none */
  int last_code;      /* result of the last call whose code the error text reports */
  int num_cols;       /* columns of the current select */
  char **buffers;     /* column texts of the open select and a final NULL; NULL when none */
  char error_text[KVT_SQL_CUBRID_TEXT_SIZE];
  int *sizes;         /* per column: the size of its buffer */
  const KVTSqlInstance *inst; /* whose secrets the log lines mask */
} KVTSqlCubridConn;

/* Connects the socket to the broker (making or reusing its record) and sets "utf-8".
 * Returns 0 connected (also when the character set is refused); -1 failed, holding nothing. */
int KVTSqlCubridInitSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the open select and its request and disconnects; the record stays. Returns 0. */
int KVTSqlCubridCloseSocket(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Closes as above and gives the record back; conn becomes NULL. Returns 0. */
int KVTSqlCubridDestroySocket(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Prepares, runs and commits a non-select statement; a failed one is rolled back.
 * Returns 0, 1 (lost connection or not connected) or -1. */
int KVTSqlCubridQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Prepares and runs a select with one buffer per column; its transaction stays open until
 * KVTSqlCubridFinishSelectQuery. Returns 0, 1 or -1; on failure no buffers are left. */
int KVTSqlCubridSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Fetches the next row as texts (a NULL value as the empty text; a buffer grows to hold a
 * longer value). Returns 0 with sock->row set, or NULL after the last row; 1; -1 (buffers freed). */
int KVTSqlCubridFetchRow(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the column buffers; sock->row becomes NULL. Returns 0. */
int KVTSqlCubridFreeResult(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Commits the connection's transaction. Returns 0 whatever the commit gives. */
int KVTSqlCubridFinishQuery(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the buffers, closes the request and commits. Returns 0. */
int KVTSqlCubridFinishSelectQuery(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Column count of the current request. Returns -1 when it has none. */
int KVTSqlCubridNumFields(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* The same as KVTSqlCubridAffectedRows. */
int64_t KVTSqlCubridNumRows(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Rows the connection's last statement selected or changed. Returns 0 when it cannot be read. */
int64_t KVTSqlCubridAffectedRows(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* The message of the last code the socket kept, in the record's text.
 * Returns "" after a success, "no connection to db" without a record; never NULL. */
const char *KVTSqlCubridError(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
