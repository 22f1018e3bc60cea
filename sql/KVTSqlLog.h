// Log lines of the database layer that carry statement, setting or client
// texts, with the instance's secrets masked. Internal to the database layer.
#ifndef KVT_SQL_LOG_H
#define KVT_SQL_LOG_H

#include "KVTSql.h"

// Replaces, in place, every occurrence of the instance's password and of each
// of its log_secrets in text by as many '*' as the occurrence has bytes: each
// secret as it is and as an escape writes it into a literal (quotes doubled;
// backslash escapes in the instance's character set). Takes no memory, so it
// works wherever a line is logged. inst may be nullptr (nothing to mask then).
void KVTSqlMaskSecrets(const KVTSqlInstance *inst, char *text) noexcept;

// As KVTSqlMaskSecrets, for a text the database wrote: an error message may
// quote the statement cut short after so many characters, so the beginning of
// a secret's form that ends where such a quote is cut ("...", a closing quote,
// the end of the text) is masked too.
void KVTSqlMaskDatabaseText(const KVTSqlInstance *inst, char *text) noexcept;

// Formats one line, masks it with KVTSqlMaskSecrets and writes it to the
// process log at level.
void KVTSqlLogMasked(const KVTSqlInstance *inst, int level, const char *fmt, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// The same for a line that quotes a text of the database (its error
// messages), masked with KVTSqlMaskDatabaseText.
void KVTSqlLogDatabaseText(const KVTSqlInstance *inst, int level, const char *fmt, ...) noexcept
    __attribute__((format(printf, 3, 4)));

#endif
