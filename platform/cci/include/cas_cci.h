/*
 * Stand-in for the CUBRID CCI client library (libcascci): the calls, types
 * and constants the database layer's CUBRID backend uses, over an SQLite
 * file. Written for this project's tests; it is not the vendor's interface
 * and covers only what the backend needs.
 *
 * The database name of a connect is the path of an existing SQLite file; the
 * broker's host and port are checked for form only. Connection and request
 * handles are positive; a failing call answers a negative code (below, or a
 * database error of the stand-in) and, where it takes one, fills the error
 * record. Statements run in the connection's transaction until
 * cci_end_tran. Switches for tests: cci_switches.h.
 */
#ifndef KVT_STANDIN_CAS_CCI_H
#define KVT_STANDIN_CAS_CCI_H

#ifdef __cplusplus
extern "C" {
#endif

/* An error record: the code and its message. */
typedef struct {
  int err_code;
  char err_msg[1024];
} T_CCI_ERROR;

/* One column of a prepared select. */
typedef struct {
  short scale;
  int precision; /* characters (digits for numbers) */
  char col_name[256];
} T_CCI_COL_INFO;

typedef enum { CCI_CURSOR_FIRST = 0, CCI_CURSOR_CURRENT = 1, CCI_CURSOR_LAST = 2 } T_CCI_CURSOR_POS;

/* Value kinds of cci_get_data. */
#define CCI_A_TYPE_STR 1

/* Transaction ends of cci_end_tran. */
#define CCI_TRAN_COMMIT 1
#define CCI_TRAN_ROLLBACK 2

/* Codes. */
#define CAS_ER_COMMUNICATION (-10003)   /* the broker connection failed */
#define CAS_ER_CONNECTION_CLOSED (-10025) /* the broker closed the connection */
#define CCI_ER_DBMS (-20001)            /* any other database error */
#define CCI_ER_CON_HANDLE (-20002)
#define CCI_ER_REQ_HANDLE (-20003)
#define CCI_ER_NO_MORE_DATA (-20005)
#define CCI_ER_TYPE_CONVERSION (-20008)
#define CCI_ER_NO_ROW (-20009)
#define CCI_ER_COLUMN_INDEX (-20013)
#define CCI_ER_CONNECT (-20016)         /* no database to connect to */
#define CCI_ER_INVALID_CHARSET (-20011)
#define CCI_ER_LOGIN (-165)             /* user or password refused */
#define CCI_ER_SYNTAX (-493)
#define CCI_ER_UNKNOWN_TABLE (-494)
#define CCI_ER_UNKNOWN_COLUMN (-495)
#define CCI_ER_NOT_NULL (-631)
#define CCI_ER_UNIQUE (-670)
#define CCI_ER_LOCK_TIMEOUT (-72)

/* Connects to database on the broker at ip:port as db_user.
 * Returns a connection handle; a negative code with err_buf filled. */
int cci_connect_ex(const char *ip, int port, const char *db_name, const char *db_user, const char *dbpasswd,
                   T_CCI_ERROR *err_buf);

/* Writes the server's version text into out_buf (at most buf_size bytes, terminated).
 * Returns 0; a negative code leaves out_buf unchanged. */
int cci_get_db_version(int con_handle, char *out_buf, int buf_size);

/* Sets the connection's character set ("utf-8", "euc-kr", "iso-8859-1").
 * Returns 0; CCI_ER_INVALID_CHARSET or another negative code changes nothing. */
int cci_set_charset(int con_handle, const char *charset);

/* Prepares a statement on the connection. Returns a request handle; a negative code with err_buf filled. */
int cci_prepare(int con_handle, const char *sql_stmt, char flag, T_CCI_ERROR *err_buf);

/* Runs a prepared statement inside the connection's transaction (begun when none is open).
 * Returns the rows selected or changed; a negative code with err_buf filled (the statement changed nothing). */
int cci_execute(int req_handle, char flag, int max_col_size, T_CCI_ERROR *err_buf);

/* The column information of a prepared select (owned by the request) and its column count.
 * Returns NULL with *col_count 0 for a statement without columns or a bad handle. */
T_CCI_COL_INFO *cci_get_result_info(int req_handle, int *cmd_type, int *col_count);

/* Moves the cursor of an executed select by offset rows from origin (rows count from 1).
 * Returns 0; CCI_ER_NO_MORE_DATA past either end (the cursor stays); another negative code. */
int cci_cursor(int req_handle, int offset, T_CCI_CURSOR_POS origin, T_CCI_ERROR *err_buf);

/* Makes the row under the cursor the one cci_get_data reads.
 * Returns 0; a negative code with err_buf filled. */
int cci_fetch(int req_handle, T_CCI_ERROR *err_buf);

/* Column col_no (from 1) of the fetched row: with CCI_A_TYPE_STR, *(char **)value points at the
 * text (valid until the next fetch) and *indicator is its length, or -1 for a NULL value.
 * Returns 0; a negative code leaves value and indicator unchanged. */
int cci_get_data(int req_handle, int col_no, int type, void *value, int *indicator);

/* Commits (CCI_TRAN_COMMIT) or rolls back (CCI_TRAN_ROLLBACK) the connection's transaction.
 * Returns 0 (also without an open transaction); a negative code with err_buf filled. */
int cci_end_tran(int con_handle, char type, T_CCI_ERROR *err_buf);

/* Frees a request handle. Returns 0; CCI_ER_REQ_HANDLE for an unknown one. */
int cci_close_req_handle(int req_handle);

/* Ends the connection (an open transaction is rolled back) and frees its requests.
 * Returns 0; CCI_ER_CON_HANDLE for an unknown handle. */
int cci_disconnect(int con_handle, T_CCI_ERROR *err_buf);

/* The rows the connection's last statement selected or changed, in *row_count.
 * Returns 0; a negative code leaves *row_count unchanged. */
int cci_row_count(int con_handle, int *row_count, T_CCI_ERROR *err_buf);

/* The message of a code, at most bufsize bytes, terminated ("" for codes of 0 and above).
 * Returns 0; -1 without a buffer. */
int cci_get_err_msg(int err_code, char *buf, int bufsize);

#ifdef __cplusplus
}
#endif

#endif
