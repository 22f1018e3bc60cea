/*
 * The ODBC backend of the database layer, over the unixODBC driver manager
 * (ODBC 3). The instance's server is the data source name; login and password
 * go to the connect. Statement results: 0 success, 1 connection lost, -1 failure.
 */
#ifndef KVT_SQL_UNIXODBC_H
#define KVT_SQL_UNIXODBC_H

#include "KVTSql.h"

#include <sql.h>
#include <sqlext.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVT_SQL_UNIXODBC_ERROR_SIZE 1024

/* The socket's connection record. */
typedef struct KVTSqlUnixOdbcConn {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;     /* used for every statement of the socket */
  char **buffers;    /* column texts of the open select and a final NULL; NULL when none */
  SQLLEN *sizes;     /* per column: the buffer's size (it grows for a longer value) */
  SQLSMALLINT columns;
  int connected;     /* 1 between a successful connect and the disconnect */
  const KVTSqlInstance *inst; /* whose secrets the log lines mask */
  /* "SQLSTATE message" of the last failed call, kept until the next statement
   * so that later calls on the statement cannot wipe it. */
  char error[KVT_SQL_UNIXODBC_ERROR_SIZE];
} KVTSqlUnixOdbcConn;

/* Classifies an ODBC return code by the SQLSTATE of the first diagnostic record of the
 * record's innermost handle. Returns 0 success, 1 lost connection, -1 failure. */
int KVTSqlUnixOdbcState(SQLRETURN rc, KVTSqlUnixOdbcConn *conn) KVT_SQL_NOEXCEPT;

/* Connects the socket to the data source (making or reusing its record) and learns from
 * the database behind it (SQL_DBMS_NAME; for the MySQL family, the session's character
 * set and SQL mode) how it reads string literals; one that cannot be told is refused.
 * Returns 0 when connected; -1 when not (the record stays, without handles). */
int KVTSqlUnixOdbcInitSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the column buffers, drops the statement, disconnects and frees the handles;
 * the record stays for a later connect. Returns 0. */
int KVTSqlUnixOdbcCloseSocket(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Closes as above and frees the record; conn becomes NULL. Returns 0. */
int KVTSqlUnixOdbcDestroySocket(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Executes a statement directly (an open select is closed first).
 * Returns 0 (a statement that touched no row too), 1 or -1. */
int KVTSqlUnixOdbcQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Executes a select and makes a text buffer for every column, first sized by the column's
 * display size. Returns 0, 1 or -1; on failure no buffers are left. */
int KVTSqlUnixOdbcSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock,
                              const char *statement) KVT_SQL_NOEXCEPT;

/* Fetches the next row and reads every column whole (SQLGetData, in pieces for a long
 * value); a NULL column reads as the empty text. A value that cannot be read whole fails
 * the fetch. Returns 0 with sock->row set, or NULL at the end; 1; -1. */
int KVTSqlUnixOdbcFetchRow(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the column buffers. Returns 0. */
int KVTSqlUnixOdbcFreeResult(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Closes the statement's cursor. Returns 0. */
int KVTSqlUnixOdbcFinishQuery(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the column buffers and closes the cursor. Returns 0. */
int KVTSqlUnixOdbcFinishSelectQuery(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Column count of the statement. Returns -1 when the call fails. */
int KVTSqlUnixOdbcNumFields(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* The same as KVTSqlUnixOdbcAffectedRows. */
int64_t KVTSqlUnixOdbcNumRows(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Row count of the last statement. Returns -1 when the call fails. */
int64_t KVTSqlUnixOdbcAffectedRows(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* "SQLSTATE message" of the last failed call on the socket, kept until the next statement.
 * Returns "no connection to db" without a record; never NULL. */
const char *KVTSqlUnixOdbcError(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
