// AAAsql_mysql: the AAA server's SQL driver over the MariaDB client. Whole
// results are stored on the client, so a handle can run an update while the
// rows of a select are still being read. A lost connection answers SQL_DOWN.
#include <errmsg.h>
#include <mysql.h>

#include <cstdlib>
#include <cstring>

#include "aaad.h"

namespace {

struct Conn {
  MYSQL *db = nullptr;
  MYSQL_RES *result = nullptr;
};

Conn *conn_of(SQLSOCK *sock) { return static_cast<Conn *>(sock->conn); }

// These client errors mean the connection itself is gone. error_result reports them as SQL_DOWN,
// and every other failure as -1.
bool connection_lost(unsigned int err) {
  return err == CR_SERVER_GONE_ERROR || err == CR_SERVER_LOST || err == CR_CONNECTION_ERROR ||
         err == CR_CONN_HOST_ERROR || err == CR_SERVER_LOST_EXTENDED;
}

void drop_result(Conn *c) {
  if (c->result) {
    mysql_free_result(c->result);
    c->result = nullptr;
  }
}

// Reads and frees every further result of a multi-result statement; the
// stored result of the last select stays.
void drain(Conn *c) {
  // Stops at the first next-result failure as well as at the end; each further result is stored
  // only to be freed.
  while (mysql_more_results(c->db) && mysql_next_result(c->db) == 0) {
    MYSQL_RES *r = mysql_store_result(c->db);
    if (r) mysql_free_result(r);
  }
}

// Does nothing when the handle has no Conn. row is cleared too, because it points into the result
// being freed.
void free_conn(SQLSOCK *sock) {
  Conn *c = conn_of(sock);
  if (!c) return;
  drop_result(c);
  if (c->db) mysql_close(c->db);
  delete c;
  sock->conn = nullptr;
  sock->row = nullptr;
}

int error_result(Conn *c) { return connection_lost(mysql_errno(c->db)) ? SQL_DOWN : -1; }

// Any existing connection is closed first. The connect timeout is 5 seconds, and the charset is
// set only when the text is non-empty. A missing port gives 0, which lets the client library use
// its default. CLIENT_FOUND_ROWS makes affected rows count matched rows, and CLIENT_MULTI_RESULTS
// allows the multi-result statements that drain reads.
int init_socket(SQLSOCK *sock, SQL_CONFIG *config) {
  free_conn(sock);
  auto *c = new Conn;
  c->db = mysql_init(nullptr);
  if (!c->db) {
    delete c;
    KVTRadMlibLogLevelLogPrint(L_ERR, "AAAsql_mysql: out of memory for handle #%d", sock->id);
    return -1;
  }
  unsigned int timeout = 5;
  mysql_options(c->db, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (config->sql_character_set && *config->sql_character_set)
    mysql_options(c->db, MYSQL_SET_CHARSET_NAME, config->sql_character_set);
  unsigned int port = config->sql_port ? static_cast<unsigned int>(atoi(config->sql_port)) : 0;
  if (!mysql_real_connect(c->db, config->sql_server, config->sql_login, config->sql_password, config->sql_db, port,
                          nullptr, CLIENT_FOUND_ROWS | CLIENT_MULTI_RESULTS)) {
    KVTRadMlibLogLevelLogPrint(L_ERR, "AAAsql_mysql: couldn't connect handle #%d to %s@%s:%s/%s: %s", sock->id,
                               config->sql_login ? config->sql_login : "", config->sql_server ? config->sql_server : "",
                               config->sql_port ? config->sql_port : "", config->sql_db ? config->sql_db : "",
                               mysql_error(c->db));
    mysql_close(c->db);
    delete c;
    return -1;
  }
  sock->conn = c;
  return 0;
}

int destroy_socket(SQLSOCK *sock, SQL_CONFIG *) {
  free_conn(sock);
  return 0;
}

// Pending results of an earlier multi-result statement are read first, because the client refuses
// a new statement while they are unread. A handle without a connection answers SQL_DOWN.
int run(SQLSOCK *sock, const char *query) {
  Conn *c = conn_of(sock);
  if (!c || !c->db) return SQL_DOWN;
  drain(c);
  if (mysql_real_query(c->db, query, strlen(query)) != 0) return error_result(c);
  return 0;
}

int query(SQLSOCK *sock, SQL_CONFIG *, char *text) {
  int r = run(sock, text);
  if (r != 0) return r;
  Conn *c = conn_of(sock);
  // A statement run here may still produce rows; they are not wanted.
  MYSQL_RES *res = mysql_store_result(c->db);
  if (res) mysql_free_result(res);
  else if (mysql_field_count(c->db) != 0) return error_result(c);
  return 0;
}

int select_query(SQLSOCK *sock, SQL_CONFIG *, char *text) {
  Conn *c = conn_of(sock);
  // The previous select's result and row are dropped before anything else. With no Conn, run
  // returns SQL_DOWN before c is used.
  if (c) drop_result(c);
  sock->row = nullptr;
  int r = run(sock, text);
  if (r != 0) return r;
  c->result = mysql_store_result(c->db);
  if (!c->result && mysql_field_count(c->db) != 0) return error_result(c);
  return 0;
}

// Reuses the result that select_query already stored, and stores one only when there is none.
int store_result(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  if (!c) return SQL_DOWN;
  if (!c->result) c->result = mysql_store_result(c->db);
  return c->result ? 0 : error_result(c);
}

// The count comes from the last statement on the connection, not from the stored result.
int num_fields(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  return c && c->db ? static_cast<int>(mysql_field_count(c->db)) : 0;
}

int num_rows(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  return c && c->result ? static_cast<int>(mysql_num_rows(c->result)) : 0;
}

// The end of a stored result is not an error: row becomes NULL.
int fetch_row(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  if (!c) return SQL_DOWN;
  // The row stays valid until the result is freed by free_result, the next select or closing the
  // handle.
  sock->row = c->result ? mysql_fetch_row(c->result) : nullptr;
  return 0;
}

int free_result(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  if (c) drop_result(c);
  sock->row = nullptr;
  return 0;
}

const char *error_text(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  return c && c->db ? mysql_error(c->db) : "not connected";
}

int close_socket(SQLSOCK *sock, SQL_CONFIG *) {
  free_conn(sock);
  return 0;
}

// Reads any further results but keeps the stored one.
int finish_query(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  if (c && c->db) drain(c);
  return 0;
}

int finish_select_query(SQLSOCK *sock, SQL_CONFIG *config) {
  // The result is freed before draining, so both the rows and any further results are gone
  // afterwards.
  free_result(sock, config);
  return finish_query(sock, config);
}

int affected_rows(SQLSOCK *sock, SQL_CONFIG *) {
  Conn *c = conn_of(sock);
  // mysql_affected_rows reports an error as all bits set, which becomes -1 after the cast. With
  // CLIENT_FOUND_ROWS, rows matched but left unchanged are also counted.
  return c && c->db ? static_cast<int>(mysql_affected_rows(c->db)) : -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) aaa_sql_module_t AAAsql_mysql;
aaa_sql_module_t AAAsql_mysql = {
    "AAAsql_mysql", init_socket, destroy_socket, query,      select_query,        store_result,
    num_fields,     num_rows,    fetch_row,      free_result, error_text,          close_socket,
    finish_query,   finish_select_query, affected_rows,
};
