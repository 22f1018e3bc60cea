// Descriptors and streams; creation with an exact mode.
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KVTBaseFile.h"

namespace {

// Runs make with the file-creation mask at 0 and puts the old mask back,
// whether or not make succeeded.
template <typename Make>
int WithoutMask(Make make)
{
    const mode_t previous = umask(0);
    const int fd = make();
    umask(previous);
    return fd;
}

} // namespace

int KVTBaseFileCreate(const char *path, mode_t mode) noexcept
{
    if (path == nullptr) {
        return -1;
    }
    return WithoutMask([&] { return creat(path, mode); });
}

int KVTBaseFileOpenFd(const char *path, int flags, mode_t mode) noexcept
{
    if (path == nullptr) {
        return -1;
    }
    return WithoutMask([&] { return open(path, flags, mode); });
}

int KVTBaseFileDupFd(int fd) noexcept
{
    return dup(fd);
}

int KVTBaseFilePipe(int fds[2]) noexcept
{
    return fds != nullptr ? pipe(fds) : -1;
}

int KVTBaseFileCloseFd(int fd) noexcept
{
    return close(fd);
}

FILE *KVTBaseFileOpenFp(const char *path, const char *mode) noexcept
{
    return path != nullptr && mode != nullptr ? fopen(path, mode) : nullptr;
}

FILE *KVTBaseFileOpenFdf(int fd, const char *mode) noexcept
{
    return mode != nullptr ? fdopen(fd, mode) : nullptr;
}

int KVTBaseFileCloseFp(FILE *stream) noexcept
{
    return stream != nullptr ? fclose(stream) : EOF;
}
