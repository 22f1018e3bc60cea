// Record locks on a stretch of an open file (lockf).
#include <unistd.h>

#include "KVTBaseFile.h"

int KVTBaseFileLockfd(int fd, int length) noexcept
{
    return lockf(fd, F_LOCK, length);
}

int KVTBaseFileLockfdNonblock(int fd, int length) noexcept
{
    return lockf(fd, F_TLOCK, length);
}

int KVTBaseFileUnlockfd(int fd, int length) noexcept
{
    return lockf(fd, F_ULOCK, length);
}
