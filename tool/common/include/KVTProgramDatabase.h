/*
 * KVTProgramDatabase: the database settings of the programs that use the
 * database access layer (static library kvt_program_database, on top of
 * kvt_program_common and kvtsql_static).
 *
 * A program's settings record holds one KVT_PROGRAM_DATABASE_CONFIG per
 * database and binds it with KVT_PROGRAM_DATABASE_ROWS(record.db, "database_")
 * (kvtotpmon, kvtnaschk) or with the prefixes "s_db_" and "t_db_"
 * (kvtrdbsync); KVTProgramDatabaseOpen builds the instance from it.
 */
#ifndef KVT_PROGRAM_DATABASE_H
#define KVT_PROGRAM_DATABASE_H

#include <string>

#include "KVTBaseConfParse.h"
#include "KVTSql.h"

/* One database setting, in the order of its keys. */
typedef struct KVTProgramDatabaseConfig {
    char *type;          /* "mysql", "mariadb", "oracle", "cubrid", "unixodbc" */
    char *ip;            /* server */
    char *port;          /* port, as text */
    char *user;          /* login */
    char *password;      /* password; never shown in the clear */
    char *name;          /* database name (the data source name for ODBC) */
    int connect_pool_no; /* pooled connections */
    int reconnect_time;  /* seconds before a lost connection is tried again */
} KVT_PROGRAM_DATABASE_CONFIG;

/* The eight settings rows of one database: prefix + "type", "ip", "port",
 * "user", "password", "name", "connect_pool_no", "reconnect_time". */
#define KVT_PROGRAM_DATABASE_ROWS(db, prefix)                                                     \
    {prefix "type", KVT_BASE_CONF_TYPE_STRING, 0, &(db).type, "mysql"},                           \
    {prefix "ip", KVT_BASE_CONF_TYPE_STRING, 0, &(db).ip, "localhost"},                           \
    {prefix "port", KVT_BASE_CONF_TYPE_STRING, 0, &(db).port, "3306"},                            \
    {prefix "user", KVT_BASE_CONF_TYPE_STRING, 0, &(db).user, "aaa"},                             \
    {prefix "password", KVT_BASE_CONF_TYPE_STRING, 0, &(db).password, "quilboten"},               \
    {prefix "name", KVT_BASE_CONF_TYPE_STRING, 0, &(db).name, "aaa"},                             \
    {prefix "connect_pool_no", KVT_BASE_CONF_TYPE_INTEGER, 0, &(db).connect_pool_no, "2"},        \
    {prefix "reconnect_time", KVT_BASE_CONF_TYPE_INTEGER, 0, &(db).reconnect_time, "60"}

/* Logs the eight "database_... = [value]" dump lines at level 0, the
 * password masked. */
void KVTProgramDumpDatabaseConfig(const KVT_PROGRAM_DATABASE_CONFIG *db);

/* Fills inst from db (statement logging off) and builds its pool.
 * Returns 0 with at least one connection; -1 with the pool empty. */
int KVTProgramDatabaseOpen(KVTSqlInstance *inst, const KVT_PROGRAM_DATABASE_CONFIG *db);

/* Frees the pool of *inst and the record (taken with KVTBaseMemoryMalloc);
 * *inst becomes null. Does nothing for a null *inst. */
void KVTProgramDatabaseFree(KVTSqlInstance **inst);

/* Refuses a pool smaller than minimum (KVTSqlCheckPoolSize logs it; the
 * same is said on standard error). Returns 0 when it is enough, else -1. */
int KVTProgramCheckPoolSize(const char *key, int pool, int minimum);

/* Writes value as the inside of a string literal of inst's database, with
 * the layer's escape (KVTSqlEscapeLiteral): the MySQL client's escape in the
 * connection's character set for the MySQL family, a single quote doubled
 * for the others. Returns the text; a null value gives the empty text. */
std::string KVTProgramSqlLiteral(const KVTSqlInstance *inst, const char *value);

#endif
