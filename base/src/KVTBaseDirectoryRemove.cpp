// The removal walkers. They work relative to open directory descriptors and
// never follow a symbolic link (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW): a link in
// the tree is removed as a link, so nothing outside the tree is removed or
// changed, and no name is too long to reach. Entry names are kept in C++
// containers; when memory runs short the walk stops and the walker answers -1
// through Guarded, every descriptor it held closed on the way out.
#include <memory>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KVTBaseDirectory.h"
#include "KVTBaseDirectoryInternal.h"
#include "KVTBaseGuard.h"

namespace {

// What each walker does with the subdirectories it meets.
struct RemovalRule {
    bool descend;        // walk into subdirectories
    bool removeSubdirs;  // remove them once walked
    bool removeTop;      // remove the top directory at the end
};

constexpr RemovalRule kTree{true, true, true};          // KVTBaseDirectoryRemvRecur
constexpr RemovalRule kContents{true, true, false};     // KVTBaseDirectoryRemvRecurInDir
constexpr RemovalRule kTopFiles{false, false, false};   // KVTBaseDirectoryRemvFiles
constexpr RemovalRule kTreeFiles{true, false, false};   // KVTBaseDirectoryRemvRecurFiles

constexpr int kOpenDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Entry {
    std::string name;
    bool isDir;
};

// An open directory descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

struct CloseDir {
    void operator()(DIR *dir) const { closedir(dir); }
};

// The entries of the open directory fd, read in full before any is removed
// so that removal does not disturb the reading. False when fd cannot be read
// as a directory.
bool ReadEntries(int fd, std::vector<Entry> &entries)
{
    const int copy = dup(fd);
    std::unique_ptr<DIR, CloseDir> dir(copy >= 0 ? fdopendir(copy) : nullptr);
    if (dir == nullptr) {
        if (copy >= 0) {
            close(copy);
        }
        return false;
    }
    while (const dirent *e = readdir(dir.get())) {
        if (kvt::base::IsDotEntry(e->d_name)) {
            continue;
        }
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({e->d_name, isDir});
    }
    return true;
}

// Empties the directory open as fd by the rule. Entries that cannot be
// removed stay; the walk goes on past them.
void Walk(int fd, const RemovalRule &rule)
{
    std::vector<Entry> entries;
    if (!ReadEntries(fd, entries)) {
        return;
    }
    for (const Entry &entry : entries) {
        const char *name = entry.name.c_str();
        if (!entry.isDir) {
            unlinkat(fd, name, 0);
            continue;
        }
        if (!rule.descend) {
            continue;
        }
        if (const Descriptor sub(openat(fd, name, kOpenDir)); sub.Get() >= 0) {
            Walk(sub.Get(), rule);
        }
        if (rule.removeSubdirs) {
            unlinkat(fd, name, AT_REMOVEDIR);
        }
    }
}

int Remove(const char *path, const RemovalRule &rule)
{
    if (path == nullptr) {
        return -1;
    }
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Not a directory (a link to one included): the name alone goes.
        unlink(path);
        return 0;
    }
    {
        const Descriptor fd(open(path, kOpenDir));
        if (fd.Get() < 0) {
            return -1;
        }
        Walk(fd.Get(), rule);
    }
    if (rule.removeTop) {
        rmdir(path);
    }
    return 0;
}

} // namespace

using kvt::base::Guarded;

int KVTBaseDirectoryRemvRecur(const char *path) noexcept
{
    return Guarded(__func__, -1, [&] { return Remove(path, kTree); });
}

int KVTBaseDirectoryRemvRecurInDir(const char *path) noexcept
{
    return Guarded(__func__, -1, [&] { return Remove(path, kContents); });
}

int KVTBaseDirectoryRemvFiles(const char *path) noexcept
{
    return Guarded(__func__, -1, [&] { return Remove(path, kTopFiles); });
}

int KVTBaseDirectoryRemvRecurFiles(const char *path) noexcept
{
    return Guarded(__func__, -1, [&] { return Remove(path, kTreeFiles); });
}
