// The working directory, a directory's absolute path, and splitting a path
// into its directory and file parts.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "KVTBaseDirectory.h"

char *KVTBaseDirectoryGetCurPath(char *out, int size) noexcept
{
    if (out == nullptr || size <= 0) {
        return nullptr;
    }
    return getcwd(out, static_cast<size_t>(size));
}

int KVTBaseDirectoryGetFullPath(const char *dir, char *out, int size) noexcept
{
    // realpath gives what getcwd would show after entering dir, without
    // moving the process's working directory.
    char full[PATH_MAX];
    if (dir == nullptr || out == nullptr || size <= 0 || KVTBaseDirectoryIsDir(dir) != 1 || access(dir, X_OK) != 0 ||
        realpath(dir, full) == nullptr) {
        return -1;
    }
    const size_t len = strlen(full);
    if (len >= static_cast<size_t>(size)) {
        return -1;
    }
    memcpy(out, full, len + 1);
    return 0;
}

int KVTBaseDirectoryGetPathNFile(const char *path, char *dir, char *file) noexcept
{
    if (path == nullptr || dir == nullptr || file == nullptr) {
        return -1;
    }
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) {
        strcpy(dir, ".");
        strcpy(file, path);
        return 0;
    }
    const size_t dirLen = static_cast<size_t>(slash - path);
    memcpy(dir, path, dirLen);
    dir[dirLen] = '\0';
    strcpy(file, slash + 1);
    return 0;
}
