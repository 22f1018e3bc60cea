/*
 * Files: name checks, creating and opening with an exact mode, descriptors
 * and streams, whole-file copy and append, moving by a hard link, and record
 * locks. None of these functions logs; failures show in the results.
 */
#ifndef KVT_BASE_FILE_H
#define KVT_BASE_FILE_H

#include <stdio.h>
#include <sys/types.h>

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Moves old_path to new_path (same file system, new_path must not exist).
 * Returns 0; -1 when the link fails (both names unchanged) or the old name
 * cannot be removed (the file then has both names). */
KVT_BASE_API int KVTBaseFileMove(const char *old_path, const char *new_path) KVT_BASE_NOEXCEPT;

/* 0 when every byte of path is a letter, a digit, '-', '_', '/' or '.';
 * -1 otherwise and for a null path. Changes nothing. */
KVT_BASE_API int KVTBaseFileCheckName(const char *path) KVT_BASE_NOEXCEPT;

/* The file-type bits (S_IFMT part) of path's mode, following symbolic links;
 * 0 when path does not exist or cannot be examined. */
KVT_BASE_API mode_t KVTBaseFileCheckPath(const char *path) KVT_BASE_NOEXCEPT;

/* Fills *device and *inode with path's device id and file serial number.
 * Returns 0; -1 when path cannot be examined (outputs unchanged). */
KVT_BASE_API int KVTBaseFileGetId(const char *path, dev_t *device, ino_t *inode) KVT_BASE_NOEXCEPT;

/* Creates or truncates path for writing (creat); a new file gets exactly
 * mode. Returns the descriptor, or -1; the file-creation mask is restored. */
KVT_BASE_API int KVTBaseFileCreate(const char *path, mode_t mode) KVT_BASE_NOEXCEPT;

/* Opens path with the open(2) flags; a created file gets exactly mode.
 * Returns the descriptor, or -1; the file-creation mask is restored. */
KVT_BASE_API int KVTBaseFileOpenFd(const char *path, int flags, mode_t mode) KVT_BASE_NOEXCEPT;

/* Duplicates fd (dup). Returns the new descriptor, or -1. */
KVT_BASE_API int KVTBaseFileDupFd(int fd) KVT_BASE_NOEXCEPT;

/* Makes a pipe: fds[0] its read end, fds[1] its write end. Returns 0, or -1
 * with fds unchanged. */
KVT_BASE_API int KVTBaseFilePipe(int fds[2]) KVT_BASE_NOEXCEPT;

/* Closes fd. Returns close's result (0, or -1). */
KVT_BASE_API int KVTBaseFileCloseFd(int fd) KVT_BASE_NOEXCEPT;

/* Opens path as a stream with an fopen mode text. Returns the stream, or null. */
KVT_BASE_API FILE *KVTBaseFileOpenFp(const char *path, const char *mode) KVT_BASE_NOEXCEPT;

/* Opens a stream over fd (fdopen). Returns the stream, or null (fd stays open). */
KVT_BASE_API FILE *KVTBaseFileOpenFdf(int fd, const char *mode) KVT_BASE_NOEXCEPT;

/* Closes the stream. Returns fclose's result (0, or EOF also for a null stream). */
KVT_BASE_API int KVTBaseFileCloseFp(FILE *stream) KVT_BASE_NOEXCEPT;

/* Appends the whole of source to target (made when missing). Returns 0; -1
 * when either cannot be opened or both name one file (target unchanged), or
 * when a read or write fails (target then holds what was written). */
KVT_BASE_API int KVTBaseFileApnd(const char *source, const char *target) KVT_BASE_NOEXCEPT;

/* Copies the whole of source over target (truncated first). Returns 0; -1
 * when either cannot be opened or both name one file (target unchanged), or
 * when a read or write fails. */
KVT_BASE_API int KVTBaseFileCopy(const char *source, const char *target) KVT_BASE_NOEXCEPT;

/* Waits for and takes a lock on length bytes of fd from its offset (0: to
 * the end of the file). Returns lockf's result (0, or -1). */
KVT_BASE_API int KVTBaseFileLockfd(int fd, int length) KVT_BASE_NOEXCEPT;

/* Takes the same lock or fails at once. Returns lockf's result (0, or -1
 * when another process holds it). */
KVT_BASE_API int KVTBaseFileLockfdNonblock(int fd, int length) KVT_BASE_NOEXCEPT;

/* Releases the lock on length bytes of fd from its offset. Returns lockf's
 * result (0, or -1). */
KVT_BASE_API int KVTBaseFileUnlockfd(int fd, int length) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
