/*
 * Files: moving a file by a hard link and removal of the old name.
 */
#ifndef KVT_BASE_FILE_H
#define KVT_BASE_FILE_H

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Moves old_path to new_path (same file system, new_path must not exist).
 * Returns 0; -1 when the link fails (both names unchanged) or the old name
 * cannot be removed (the file then has both names). */
KVT_BASE_API int KVTBaseFileMove(const char *old_path, const char *new_path) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
