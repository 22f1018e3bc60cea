// Copying and moving trees. Directories are recreated under the target and
// walked; other entries are copied (KVTBaseFileCopy) or moved
// (KVTBaseFileMove). A link to a directory is an entry, never walked, so a
// link cannot make the walk loop. Every failed entry fails the call, so a
// move never removes a source that still holds something.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "KVTBaseDirectory.h"
#include "KVTBaseDirectoryInternal.h"
#include "KVTBaseFile.h"

namespace {

constexpr size_t kPathBuffer = 2048;
constexpr mode_t kMadeDirMode = 0744;

enum class Action { Copy, Move };

struct WalkRule {
    Action action;
    bool descend;  // recreate and walk subdirectories
};

// "dir/name" into out; false when it does not fit.
bool Join(char (&out)[kPathBuffer], const char *dir, const char *name)
{
    const int n = snprintf(out, sizeof out, "%s/%s", dir, name);
    return n >= 0 && static_cast<size_t>(n) < sizeof out;
}

bool IsDirNoFollow(const char *path)
{
    struct stat st {};
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Only regular files have content to copy; opening a fifo would block.
bool IsRegular(const char *path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool HaveDirectory(const char *path)
{
    return KVTBaseDirectoryIsDir(path) == 1 || KVTBaseDirectoryMake(path, kMadeDirMode) == 0;
}

bool Transfer(const char *source, const char *target, Action action)
{
    if (action == Action::Move) {
        return KVTBaseFileMove(source, target) == 0;
    }
    return IsRegular(source) && KVTBaseFileCopy(source, target) == 0;
}

// Walks source into target; false when anything failed (the walk goes on
// past failed entries).
bool Walk(const char *source, const char *target, const WalkRule &rule)
{
    DIR *dir = opendir(source);
    if (dir == nullptr) {
        return false;
    }
    bool ok = true;
    char from[kPathBuffer];
    char to[kPathBuffer];
    while (const dirent *e = readdir(dir)) {
        if (kvt::base::IsDotEntry(e->d_name)) {
            continue;
        }
        if (!Join(from, source, e->d_name) || !Join(to, target, e->d_name)) {
            ok = false;
            continue;
        }
        if (!IsDirNoFollow(from)) {
            ok = Transfer(from, to, rule.action) && ok;
        } else if (rule.descend) {
            ok = HaveDirectory(to) && Walk(from, to, rule) && ok;
        }
    }
    closedir(dir);
    return ok;
}

// True when target is source or lies inside it: walking source would then
// meet the target again and again, and a move would remove what it moved.
bool Nested(const char *source, const char *target)
{
    char s[PATH_MAX];
    char t[PATH_MAX];
    if (realpath(source, s) == nullptr || realpath(target, t) == nullptr) {
        return true;
    }
    const size_t n = strlen(s);
    return strncmp(s, t, n) == 0 && (t[n] == '\0' || t[n] == '/' || n == 1);
}

// The checks of the exported copies and the move: a source directory and a
// target directory, made when missing, apart from the source for a tree.
bool Endpoints(const char *source, const char *target, bool tree)
{
    return source != nullptr && target != nullptr && KVTBaseDirectoryIsDir(source) == 1 && HaveDirectory(target) &&
           !(tree && Nested(source, target));
}

} // namespace

int KVTBaseDirectoryCopyDriver(const char *source, const char *target, int copy) noexcept
{
    if (source == nullptr || target == nullptr) {
        return -1;
    }
    if (KVTBaseDirectoryIsDir(source) != 1) {
        return 0;
    }
    const WalkRule rule{copy != 0 ? Action::Copy : Action::Move, true};
    return Walk(source, target, rule) ? 0 : -1;
}

int KVTBaseDirectoryCopy(const char *source, const char *target) noexcept
{
    return Endpoints(source, target, false) && Walk(source, target, {Action::Copy, false}) ? 0 : -1;
}

int KVTBaseDirectoryCopyRecur(const char *source, const char *target) noexcept
{
    return Endpoints(source, target, true) && KVTBaseDirectoryCopyDriver(source, target, 1) == 0 ? 0 : -1;
}

int KVTBaseDirectoryMove(const char *source, const char *target) noexcept
{
    if (!Endpoints(source, target, true) || KVTBaseDirectoryCopyDriver(source, target, 0) != 0) {
        return -1;
    }
    return KVTBaseDirectoryRemvRecur(source);
}
