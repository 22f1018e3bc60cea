/*
 * Service helpers: the used share of a file system and the mail command.
 */
#ifndef KVT_BASE_MISC_H
#define KVT_BASE_MISC_H

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Used percentage (0-100, rounded half up) of the file system holding path,
 * counting blocks reserved for root as neither used nor available. Returns -1
 * when statfs fails (logged) or the file system reports no blocks. */
KVT_BASE_API int KVTBaseMiscUsageForFileSystem(const char *path) KVT_BASE_NOEXCEPT;

/* Writes text to the mail file, then runs "<command> '<subject>' '<mail file>'"
 * through the shell and waits. Returns the shell's wait status; -1 when the
 * mail file cannot be written, the line does not fit or the shell cannot run. */
KVT_BASE_API int KVTBaseMiscSendEmail(const char *command, const char *subject, const char *text) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
