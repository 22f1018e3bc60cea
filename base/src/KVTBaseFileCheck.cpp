// What a path is: a plain name, its file type, its identity.
#include <cstring>
#include <sys/stat.h>

#include "KVTBaseFile.h"

int KVTBaseFileCheckName(const char *path) noexcept
{
    static constexpr char allowed[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_/.";
    if (path == nullptr) {
        return -1;
    }
    // strspn gives the length of the leading run of allowed characters, so the name passes only
    // when that run reaches the terminator. For example, "log/a.txt" gives 0 and "a b" gives -1.
    // An empty name passes.
    return path[strspn(path, allowed)] == '\0' ? 0 : -1;
}

mode_t KVTBaseFileCheckPath(const char *path) noexcept
{
    struct stat st {};
    // Gives only the file-type bits (S_IFDIR for a directory, say), or 0 for null or a failed
    // stat. stat follows links, so a link reports its target's type.
    return path != nullptr && stat(path, &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

int KVTBaseFileGetId(const char *path, dev_t *device, ino_t *inode) noexcept
{
    struct stat st {};
    if (path == nullptr || device == nullptr || inode == nullptr || stat(path, &st) != 0) {
        return -1;
    }
    *device = st.st_dev;
    *inode = st.st_ino;
    return 0;
}
