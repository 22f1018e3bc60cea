/* AAAsql_memory: an SQL driver that answers from memory at once, for
 * measuring what the modules themselves cost per login. A select is served
 * the row registered for the longest prefix of its text; every statement
 * changes one row; statements can be recorded to be sent elsewhere later.
 * One thread at a time. */
#ifndef AAASQL_MEMORY_H
#define AAASQL_MEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A select whose text begins with prefix is answered with this one row of
 * ncols cells (a NULL cell is a NULL column); a select that no prefix
 * matches finds no row. Registering a prefix again replaces its row. */
void aaasql_memory_row(const char *prefix, int ncols, const char *const *cells);
/* Forgets the rows and the recorded statements. */
void aaasql_memory_reset(void);
/* Starts (on) or stops recording the text of every statement and select. */
void aaasql_memory_record(int on);
/* The number of statements recorded, and one of them (NULL past the end)
 * with the number of the handle that ran it. */
size_t aaasql_memory_recorded(void);
const char *aaasql_memory_statement(size_t index, int *handle);

#ifdef __cplusplus
}
#endif

#endif
