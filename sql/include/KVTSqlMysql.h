/*
 * The MySQL and MariaDB backend of the database layer, over the client
 * library. Statement results: 0 success, 1 connection lost, -1 failure.
 */
#ifndef KVT_SQL_MYSQL_H
#define KVT_SQL_MYSQL_H

#include "KVTSql.h"

#include <mysql.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The option group of the client's option files read for every connection. */
#define KVT_SQL_MYSQL_OPTION_GROUP "KVT-SQL"

/* The socket's connection record. */
typedef struct KVTSqlMysqlConn {
  MYSQL client;      /* initialised in place; live only while handle is set */
  MYSQL *handle;     /* the connected handle, or NULL */
  MYSQL_RES *result; /* the current stored result set, or NULL */
  /* Not NULL: the instance whose secrets the backend's log lines mask. */
  const KVTSqlInstance *inst;
  /* 1 once the current statement's results are all read: a fetch then answers
   * the end again; 0 on a fresh connection, where a fetch has nothing to read. */
  int rows_done;
  /* 1 while the current select's rows come from the server as they are fetched. */
  int streamed;
  /* The affected-row count of the last statement whose results were collected (counted
   * 1): stepping to the next result clears the client's own. */
  int64_t affected;
  int counted;
} KVTSqlMysqlConn;

/* Connects the socket (making or reusing its record) with the option group "KVT-SQL" and
 * the instance's character set, and learns from the session how it reads string literals
 * (refusing a character set that the server does not read statements in).
 * Returns 0 when connected; -1 when not (the record stays, without a connection). */
int KVTSqlMysqlInitSocket(KVTSqlInstance *inst, KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Closes the connection and drops its result; the record stays for a later connect.
 * Returns 0. */
int KVTSqlMysqlCloseSocket(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Closes the connection if one is open and frees the record; conn becomes NULL.
 * Returns 0. */
int KVTSqlMysqlDestroySocket(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Runs a statement (several separated by ';' allowed).
 * Returns 0, 1 (lost connection or not connected) or -1; changes nothing else on failure. */
int KVTSqlMysqlQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Runs a select and stores its first result set for fetching.
 * Returns 0, 1 or -1 as KVTSqlMysqlQuery. */
int KVTSqlMysqlSelectQuery(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* As KVTSqlMysqlSelectQuery, but the rows stay on the server until they are fetched
 * (mysql_use_result): the connection runs nothing else until the select is finished.
 * Returns 0, 1 or -1 as KVTSqlMysqlQuery. */
int KVTSqlMysqlSelectQueryStreamed(KVTSqlInstance *inst, KVTSqlSocket *sock, const char *statement) KVT_SQL_NOEXCEPT;

/* Takes the pending result set (stored, or streamed after a streamed select), passing
 * over statements that have none.
 * Returns 0 (result NULL when none is left), 1 or -1. */
int KVTSqlMysqlStoreResult(KVTSqlMysqlConn *conn) KVT_SQL_NOEXCEPT;

/* Fetches the next row, going on into later result sets.
 * Returns 0 with sock->row set, or NULL at the end (again after the end); 1; -1. */
int KVTSqlMysqlFetchRow(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the current result set. Returns 0. */
int KVTSqlMysqlFreeResult(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Collects every result the connection still holds after a non-select statement.
 * Returns 0, 1 or -1 (the classification of the client's error). */
int KVTSqlMysqlFinishQuery(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* After KVTSqlMysqlQuery, collects the results of the text's later statements, if any,
 * as KVTSqlMysqlFinishQuery does. Returns 0, 1 or -1 for the first that fails. */
int KVTSqlMysqlCollectResults(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Frees the select's result and collects the rest. Returns 0, 1 or -1. */
int KVTSqlMysqlFinishSelectQuery(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Column count of the last statement; 0 logs "no fields". Returns the count; -1 unconnected. */
int KVTSqlMysqlNumFields(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Row count of the current result set. Returns 0 without one. */
int64_t KVTSqlMysqlNumRows(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Rows the last statement matched (found-rows flag; for a text of several statements, the
 * last one's). Returns -1 on failure or unconnected. */
int64_t KVTSqlMysqlAffectedRows(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* Whether the session holds a transaction or runs without autocommit, by the server
 * status of its last answer. Returns 1 or 0 (0 unconnected). */
int KVTSqlMysqlInTransaction(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

/* The client's error text. Returns "no connection to db" without a connection. */
const char *KVTSqlMysqlError(KVTSqlSocket *sock) KVT_SQL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
