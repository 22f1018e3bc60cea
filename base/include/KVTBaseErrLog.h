/*
 * The process-wide error log: printf-style lines with a level, filtered by a
 * threshold and written to a file (reopened for every line, moved aside at a
 * configured size), to syslog, to standard output or error, or discarded.
 */
#ifndef KVT_BASE_ERR_LOG_H
#define KVT_BASE_ERR_LOG_H

#include <stdarg.h>

#include "KVTBaseExport.h"

/* Levels. A caller may add KVT_BASE_ERR_LOG_MARK; it is removed before the
 * level is filtered and named, and only syslog sees it. */
enum {
    KVT_BASE_ERR_LOG_LEVEL_ALL = 0,
    KVT_BASE_ERR_LOG_LEVEL_ERROR = 1,
    KVT_BASE_ERR_LOG_LEVEL_WARNING = 2,
    KVT_BASE_ERR_LOG_LEVEL_INFO = 3,
    KVT_BASE_ERR_LOG_LEVEL_DEBUG = 4,
    KVT_BASE_ERR_LOG_MARK = 0x80
};

/* Destinations; any value other than 1 to 4 acts as files. */
typedef enum KVTBaseErrLogDest {
    KVT_BASE_ERR_LOG_DEST_FILES = 0,
    KVT_BASE_ERR_LOG_DEST_SYSLOG = 1,
    KVT_BASE_ERR_LOG_DEST_STDOUT = 2,
    KVT_BASE_ERR_LOG_DEST_STDERR = 3,
    KVT_BASE_ERR_LOG_DEST_NULL = 4
} KVTBaseErrLogDest;

KVT_BASE_BEGIN_DECLS

/* Changes only the settings given: texts when not null, dest when not 4, level
 * when not 0, numbers when above 0. Returns 0; -1 when a text could not be
 * copied, and that setting then keeps its value. */
KVT_BASE_API int KVTBaseErrLogConfInit(const char *progname, int dest, int level, const char *file,
                                       int size_mb, const char *filesystem, int max_use_percent,
                                       const char *mail_cmd, int interval) KVT_BASE_NOEXCEPT;

/* Releases the copied texts and puts every setting back to its initial value
 * (null destination); the watch counter and the directory memo stay. */
KVT_BASE_API void KVTBaseErrLogConfFinal(void) KVT_BASE_NOEXCEPT;

/* Writes one line at the level. Returns 0 when written or filtered out; -1 when
 * the log file's directory cannot be made or the file cannot be opened. */
KVT_BASE_API KVT_BASE_PRINTF(2, 3) int KVTBaseErrLogPrint(int level, const char *fmt, ...) KVT_BASE_NOEXCEPT;

/* KVTBaseErrLogPrint with a va_list; the same results. */
KVT_BASE_API KVT_BASE_PRINTF(2, 0) int KVTBaseErrLogValist(int level, const char *fmt, va_list args) KVT_BASE_NOEXCEPT;

/* KVTBaseErrLogPrint at the debug level; the same results. */
KVT_BASE_API KVT_BASE_PRINTF(1, 2) int KVTBaseErrLogDebug(const char *fmt, ...) KVT_BASE_NOEXCEPT;

/* Logs "Assertion failed in <file>, line <line>" at level 129 and aborts the
 * process; it never returns. */
KVT_BASE_API KVT_BASE_NORETURN void KVTBaseErrLogAssertFail(const char *file, unsigned line) KVT_BASE_NOEXCEPT;

/* Deletes the entries under dir whose names match the shell pattern and that
 * are older than days days, through /bin/find without a shell. Returns find's
 * wait status, -1 when it cannot be run, or the log result for an empty dir. */
KVT_BASE_API int KVTBaseErrLogCleanUp(const char *dir, const char *pattern, int days) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
