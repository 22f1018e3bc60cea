// Directory tests, making a directory with its missing parents, and
// removing an empty one.
#include "KVTBaseDirectory.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kPathBuffer = 1024;

bool IsDirectory(const char *path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

int KVTBaseDirectoryMake(const char *path, mode_t mode) noexcept
{
    if (path == nullptr) {
        return -1;
    }
    struct stat st {};
    if (stat(path, &st) == 0) {
        return S_ISDIR(st.st_mode) ? 0 : -1;
    }
    char parent[kPathBuffer];
    const size_t len = strlen(path);
    if (len >= sizeof parent) {
        return -1;
    }
    memcpy(parent, path, len + 1);
    char *slash = strrchr(parent, '/');
    if (slash == nullptr) {
        return 0;
    }
    *slash = '\0';
    // The part before a leading '/' is empty and counts as made.
    if (parent[0] != '\0' && KVTBaseDirectoryMake(parent, mode) != 0) {
        return -1;
    }
    if (mkdir(path, mode) == 0) {
        return 0;
    }
    // Made meanwhile by another process, or a path ending in '/'.
    return errno == EEXIST && IsDirectory(path) ? 0 : -1;
}

int KVTBaseDirectoryMakeRecv(const char *path, mode_t mode) noexcept
{
    struct stat st {};
    if (path != nullptr && lstat(path, &st) == 0) {
        return 0;
    }
    return KVTBaseDirectoryMake(path, mode);
}

int KVTBaseDirectoryIsDirFlag(mode_t type) noexcept
{
    return S_ISDIR(type) ? 1 : 0;
}

int KVTBaseDirectoryIsDir(const char *path) noexcept
{
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0) {
        return -1;
    }
    return KVTBaseDirectoryIsDirFlag(st.st_mode);
}

int KVTBaseDirectoryRemv(const char *path) noexcept
{
    // lstat: a link to a directory is no directory to remove.
    struct stat st {};
    if (path == nullptr || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return -1;
    }
    return rmdir(path);
}
