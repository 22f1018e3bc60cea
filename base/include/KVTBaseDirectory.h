/*
 * Directories: making a directory with its missing parents.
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

KVT_BASE_END_DECLS

#endif
