/*
 * Directories: tests, making a directory with its missing parents, removing
 * trees or only their files, copying and moving trees, the working directory
 * and splitting a path. The removal walkers never follow a symbolic link:
 * a link is removed as a link, and nothing outside the tree changes. Failures
 * show in the results; only a removal walker that runs out of memory logs
 * (at error level, "<function>: out of memory"), and it stops there.
 */
#ifndef KVT_BASE_DIRECTORY_H
#define KVT_BASE_DIRECTORY_H

#include <sys/types.h>

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Makes path and its missing parents with mode. Returns 0 when the directory
 * exists or was made; -1 when path names a non-directory or mkdir fails
 * (parents made before the failure stay). */
KVT_BASE_API int KVTBaseDirectoryMake(const char *path, mode_t mode) KVT_BASE_NOEXCEPT;

/* As KVTBaseDirectoryMake, but an existing path of any type answers 0.
 * Returns -1 when mkdir fails (parents made before the failure stay). */
KVT_BASE_API int KVTBaseDirectoryMakeRecv(const char *path, mode_t mode) KVT_BASE_NOEXCEPT;

/* 1 when the file-type bits (S_IFMT part of a mode) name a directory, else 0. */
KVT_BASE_API int KVTBaseDirectoryIsDirFlag(mode_t type) KVT_BASE_NOEXCEPT;

/* 1 when path is a directory (following links), 0 for anything else that
 * exists, -1 when it does not exist or cannot be examined. */
KVT_BASE_API int KVTBaseDirectoryIsDir(const char *path) KVT_BASE_NOEXCEPT;

/* Removes the empty directory path (rmdir). Returns 0; -1 when path is not a
 * directory or cannot be removed (it then stays). */
KVT_BASE_API int KVTBaseDirectoryRemv(const char *path) KVT_BASE_NOEXCEPT;

/* Removes the whole tree at path; a non-directory (or a link) is removed by
 * itself. Returns 0, also past entries that could not go; -1 when the
 * directory cannot be opened (nothing removed) or memory runs short (what was
 * removed before stays removed). */
KVT_BASE_API int KVTBaseDirectoryRemvRecur(const char *path) KVT_BASE_NOEXCEPT;

/* Removes everything inside the directory path and keeps path. Returns 0,
 * also past entries that could not go; -1 when it cannot be opened or memory
 * runs short. */
KVT_BASE_API int KVTBaseDirectoryRemvRecurInDir(const char *path) KVT_BASE_NOEXCEPT;

/* Removes the non-directory entries directly inside path; subdirectories
 * stay whole. Returns 0; -1 when path cannot be opened (nothing removed) or
 * memory runs short. */
KVT_BASE_API int KVTBaseDirectoryRemvFiles(const char *path) KVT_BASE_NOEXCEPT;

/* Removes every non-directory entry of the tree at path and keeps all its
 * directories. Returns 0; -1 when path cannot be opened (nothing removed) or
 * memory runs short. */
KVT_BASE_API int KVTBaseDirectoryRemvRecurFiles(const char *path) KVT_BASE_NOEXCEPT;

/* Writes the working directory into out (size bytes). Returns out; null when
 * it does not fit or cannot be had (out's content then unspecified). */
KVT_BASE_API char *KVTBaseDirectoryGetCurPath(char *out, int size) KVT_BASE_NOEXCEPT;

/* Writes the absolute path of the directory dir (links resolved) into out
 * (size bytes). Returns 0; -1 when dir is not a directory that can be entered
 * or the path does not fit (out unchanged). The working directory stays. */
KVT_BASE_API int KVTBaseDirectoryGetFullPath(const char *dir, char *out, int size) KVT_BASE_NOEXCEPT;

/* Copies the non-directory entries directly inside source into target (made
 * with mode 0744 when missing). Returns 0; -1 when source is not a directory
 * or target cannot be had (nothing copied), or when any entry failed (the
 * others are still copied). */
KVT_BASE_API int KVTBaseDirectoryCopy(const char *source, const char *target) KVT_BASE_NOEXCEPT;

/* Copies the whole tree of source into target (new directories get 0744).
 * Returns 0; -1 as KVTBaseDirectoryCopy for any entry of the tree, and when
 * target is source or lies inside it (nothing copied). */
KVT_BASE_API int KVTBaseDirectoryCopyRecur(const char *source, const char *target) KVT_BASE_NOEXCEPT;

/* Moves the whole tree of source into target (files by hard link, so on one
 * file system) and removes source. Returns 0; -1 when any entry could not be
 * moved, or target is source or lies inside it: source then keeps every
 * entry not yet moved and is not removed. */
KVT_BASE_API int KVTBaseDirectoryMove(const char *source, const char *target) KVT_BASE_NOEXCEPT;

/* The walk behind copy and move: each entry of the source tree is copied
 * (copy non-zero) or moved (0) to the same place under target, directories
 * made with 0744. Returns 0 (also when source is not a directory: nothing
 * done); -1 when a directory cannot be opened or made or an entry fails. */
KVT_BASE_API int KVTBaseDirectoryCopyDriver(const char *source, const char *target, int copy) KVT_BASE_NOEXCEPT;

/* Splits path at its last '/' into dir ("." without one, "" when it is the
 * first byte) and file; both terminated, each sized by the caller for path.
 * Returns 0; -1 for a null argument (outputs unchanged). */
KVT_BASE_API int KVTBaseDirectoryGetPathNFile(const char *path, char *dir, char *file) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
