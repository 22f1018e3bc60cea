// Log lines of the database layer that carry statement, setting or client
// texts. Internal to the database layer.
#ifndef KVT_SQL_LOG_H
#define KVT_SQL_LOG_H

#include "KVTSql.h"

// Replaces every occurrence of the instance's password and of each of its
// log_secrets in text by as many '*' as it has characters (in place). Takes no
// memory, so it works wherever a line is logged.
void KVTSqlMaskSecrets(const KVTSqlInstance *inst, char *text) noexcept;

// Formats one line, masks it as above and writes it to the process log at
// level. inst may be nullptr (nothing to mask then).
void KVTSqlLogMasked(const KVTSqlInstance *inst, int level, const char *fmt, ...) noexcept
    __attribute__((format(printf, 3, 4)));

#endif
