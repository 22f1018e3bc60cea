// Making a directory with its missing parents.
#include "KVTBaseDirectory.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
