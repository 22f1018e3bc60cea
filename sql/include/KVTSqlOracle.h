/*
 * The Oracle backend of the database layer, over the Oracle client library
 * (OCI). The instance's database is the connect string; server and port are
 * not used. Each execution runs under a 5-second alarm that breaks it, so at
 * most one Oracle statement runs at a time in a process. Statement results:
 * 0 success, 1 connection lost, -1 failure.
 */
#ifndef KVT_SQL_ORACLE_H
#define KVT_SQL_ORACLE_H

#include "KVTSql.h"

#include <oci.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds an execution may run before the alarm breaks it. */
#define KVT_SQL_ORACLE_QUERY_TIMEOUT 5
/* Size of the process-wide error text buffer. */
#define KVT_SQL_ORACLE_ERROR_SIZE 512
/* Buffer of a number, date or raw column: 64 characters and the terminator. */
#define KVT_SQL_ORACLE_NUMBER_SIZE 65

/* The socket's connection record; it lives from a connect to the next close. */
typedef struct KVTSqlOracleConn {
  OCIEnv *env;
  OCIError *err;
  OCISvcCtx *svc;     /* NULL while not logged on */
  OCIStmt *stmt;      /* prepared anew for each statement */
  sb2 *indicators;    /* one per column of the open select, and a spare */
  char **results;     /* column buffers of the open select and a final NULL; NULL when none */
  int columns;        /* entries of results before its final NULL */
  const KVTSqlInstance *inst; /* whose secrets the log lines mask */
} KVTSqlOracleConn;

/* Makes a fresh record and logs on with login, password and the connect string.
 * Returns 0 logged on; -1 failed (the record is given back, conn becomes NULL). */
int KVTSqlOracleInitSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Logs off, frees the handles and the open select, and gives the record back; conn becomes NULL.
 * Returns 0. */
int KVTSqlOracleCloseSocket(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* As KVTSqlOracleCloseSocket for whatever conn still holds. Returns 0. */
int KVTSqlOracleDestroySocket(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Runs a non-select statement under the alarm, committed when it succeeds.
 * Returns 0, 1 (lost connection or not logged on) or -1. */
int KVTSqlOracleQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Runs a select under the alarm and defines one text buffer per column (an open select is
 * freed first). Returns 0 (also without rows), 1 or -1; on failure no buffers are left. */
int KVTSqlOracleSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Fetches the next row into the column buffers; a NULL value reads as the empty text and a
 * column of another type as an absent entry. Returns 0 with sock->row set, or NULL after the
 * last row; 1; -1 (sock->row NULL). */
int KVTSqlOracleFetchRow(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Cancels the cursor and frees the column buffers; sock->row becomes NULL. Returns 0. */
int KVTSqlOracleFreeResult(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Nothing to do: a statement commits itself. Returns 0. */
int KVTSqlOracleFinishQuery(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the column buffers of the select; sock->row becomes NULL. Returns 0. */
int KVTSqlOracleFinishSelectQuery(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Column count of the executed statement. Returns -1 on failure. */
int KVTSqlOracleNumFields(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Row count of the last execution, or the rows fetched so far. Returns 0 when it cannot be read. */
int64_t KVTSqlOracleNumRows(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* The same row count as KVTSqlOracleNumRows. */
int64_t KVTSqlOracleAffectedRows(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Text of the socket's first error record in a process-wide buffer, valid until the next call.
 * Returns "" when there is no record, "no connection to db" without a record of the socket. */
const char *KVTSqlOracleError(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* SIGALRM handler while an execution runs: breaks the execution of the connection in the
 * process-wide slot and raises the time-out flag. */
void kvt_sql_query_timeout(int signo) KVT_SQL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
