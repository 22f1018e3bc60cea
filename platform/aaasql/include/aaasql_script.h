/* AAAsql_script: an SQL driver whose answers a test scripts, for the fault
 * paths of the modules' SQL handle pool. */
#ifndef AAASQL_SCRIPT_H
#define AAASQL_SCRIPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets scripts, rows and counts. */
void aaasql_script_reset(void);
/* Queues a result for the next call of "init", "query", "select" or
 * "fetch" (calls without a queued result succeed: 0), or the count the next
 * "affected" (affected rows) answers (0 without one). */
void aaasql_script_push(const char *call, int result);
/* The rows every successful select serves: nrows x ncols cells, row by row
 * (a NULL cell is a NULL column). */
void aaasql_script_set_rows(int nrows, int ncols, const char *const *cells);
/* Queues rows (as aaasql_script_set_rows) for the next select; each select
 * takes the next queued set, successful or not, and a select without one
 * serves the rows set above. */
void aaasql_script_push_rows(int nrows, int ncols, const char *const *cells);
/* How often a call was made: "init", "destroy", "query", "select", "fetch",
 * "affected", "close", "finish_query", "finish_select". */
int aaasql_script_calls(const char *call);
/* Every connect, statement, fetch and close since the reset, in order, a
 * line each: "init #<handle> -> <result>", "query <text> -> <result>",
 * "select <text> -> <result>", "fetch -> <result>", "close #<handle> -> 0".
 * Valid until the next call into the driver. */
const char *aaasql_script_trace(void);
/* The last statement given to query or select ("" before the first). */
const char *aaasql_script_last_statement(void);

#ifdef __cplusplus
}
#endif

#endif
