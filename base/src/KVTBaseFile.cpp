// Moving a file: a hard link at the new name, then removal of the old one, so
// an existing target is never replaced.
#include "KVTBaseFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "KVTBaseFileInternal.h"

namespace kvt::base {

int OpenCreated(const char *path, int flags)
{
    constexpr mode_t kCreatedFileMode = 0644;
    return open(path, flags | O_CLOEXEC, kCreatedFileMode);
}

bool WriteAll(int fd, const char *data, std::size_t len)
{
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace kvt::base

int KVTBaseFileMove(const char *old_path, const char *new_path) noexcept
{
    if (old_path == nullptr || new_path == nullptr || link(old_path, new_path) != 0) {
        return -1;
    }
    return unlink(old_path) == 0 ? 0 : -1;
}
