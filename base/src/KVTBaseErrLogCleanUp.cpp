// Deleting old log files: /bin/find runs directly, without a shell, so the
// directory and the pattern reach it as single arguments whatever they hold.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "KVTBaseErrLog.h"

extern char **environ;

namespace {

constexpr size_t kCommandText = 8192;

// find reads a leading argument that begins with '-' (or is '(' or '!') as
// part of its expression; a relative directory therefore starts with "./".
struct StartingPoint {
    char *path;
    bool owned;
};

StartingPoint MakeStartingPoint(const char *dir)
{
    if (dir[0] == '/' || (dir[0] == '.' && dir[1] == '/')) {
        return {const_cast<char *>(dir), false};
    }
    const size_t size = strlen(dir) + 3;
    auto *path = static_cast<char *>(malloc(size));
    if (path == nullptr) {
        return {nullptr, false};
    }
    snprintf(path, size, "./%s", dir);
    return {path, true};
}

// The program and its arguments separated by blanks, for the log.
void JoinArguments(char *out, size_t size, char *const argv[])
{
    size_t len = 0;
    out[0] = '\0';
    for (int i = 0; argv[i] != nullptr && len < size; ++i) {
        const int n = snprintf(out + len, size - len, "%s%s", i == 0 ? "" : " ", argv[i]);
        if (n < 0) {
            break;
        }
        len += static_cast<size_t>(n);
    }
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

} // namespace

int KVTBaseErrLogCleanUp(const char *dir, const char *pattern, int days) noexcept
{
    if (dir == nullptr || dir[0] == '\0') {
        return KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_DEBUG, "KVTTrancDelLogFile() : Log directory is NULL");
    }
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_DEBUG, "KVTTrancDelLogFile() : Delete log directory[%s]", dir);
    if (pattern == nullptr) {
        return -1;
    }
    StartingPoint start = MakeStartingPoint(dir);
    if (start.path == nullptr) {
        return -1;
    }
    char age[16];
    snprintf(age, sizeof age, "+%d", days);
    char *const argv[] = {
        const_cast<char *>("/bin/find"), start.path, const_cast<char *>("-name"), const_cast<char *>(pattern),
        const_cast<char *>("-mtime"), age, const_cast<char *>("-exec"), const_cast<char *>("/bin/rm"),
        const_cast<char *>("-f"), const_cast<char *>("{}"), const_cast<char *>(";"), nullptr,
    };
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ);
    char command[kCommandText];
    JoinArguments(command, sizeof command, argv);
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_WARNING, "[%s]", command);
    if (start.owned) {
        free(start.path);
    }
    return spawned == 0 ? WaitFor(pid) : -1;
}
