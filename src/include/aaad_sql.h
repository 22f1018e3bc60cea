/* The interface between the modules' SQL handle pool and the AAA server's
 * SQL driver modules ("AAAsql_..."). The driver reads and writes the handle
 * and the settings by place, so the layouts here are fixed. */
#ifndef AAAD_SQL_H
#define AAAD_SQL_H

#include <pthread.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SQL_DOWN 1

/* The eleven connection settings every module's settings record begins with. */
typedef struct sql_config {
  char *sql_driver;
  char *sql_server;
  char *sql_port;
  char *sql_login;
  char *sql_password;
  char *sql_db;
  int sql_num_socks;
  int sql_connect_failure_retry_delay;
  char *sql_character_set;
  int lifetime;
  int max_queries;
} SQL_CONFIG;

typedef char **OTPSQL_ROW;

enum sockstate { sockconnected = 0, sockunconnected = 1 };

typedef struct otpsql_socket {
  int id;
  pthread_mutex_t mutex;
  struct otpsql_socket *next;
  enum sockstate state;
  void *conn;
  OTPSQL_ROW row;
  time_t connected;
  int queries;
} SQLSOCK;

typedef struct aaa_sql_module_t {
  const char *name;
  int (*sql_init_socket)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_destroy_socket)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_query)(SQLSOCK *sock, SQL_CONFIG *config, char *query);
  int (*sql_select_query)(SQLSOCK *sock, SQL_CONFIG *config, char *query);
  int (*sql_store_result)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_num_fields)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_num_rows)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_fetch_row)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_free_result)(SQLSOCK *sock, SQL_CONFIG *config);
  const char *(*sql_error)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_close)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_finish_query)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_finish_select_query)(SQLSOCK *sock, SQL_CONFIG *config);
  int (*sql_affected_rows)(SQLSOCK *sock, SQL_CONFIG *config);
} aaa_sql_module_t;

#ifdef __cplusplus
}
#endif

#endif
