// Moving a file: a hard link at the new name, then removal of the old one, so
// an existing target is never replaced.
#include "KVTBaseFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "KVTBaseFileInternal.h"

namespace kvt::base {

FILE *OpenCreatedStream(const char *path, int flags, const char *fmode)
{
    constexpr mode_t kCreatedFileMode = 0644;
    const int fd = open(path, flags | O_CLOEXEC, kCreatedFileMode);
    FILE *fp = fd >= 0 ? fdopen(fd, fmode) : nullptr;
    if (fp == nullptr && fd >= 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

} // namespace kvt::base

int KVTBaseFileMove(const char *old_path, const char *new_path) noexcept
{
    if (old_path == nullptr || new_path == nullptr || link(old_path, new_path) != 0) {
        return -1;
    }
    return unlink(old_path) == 0 ? 0 : -1;
}
