/*
 * Shared helpers for the base tests: a scratch directory, whole-file reads and writes, stat
 * checks, file ages, a forked child with a time limit, ctime text, a fixed time zone, and a log
 * redirected to a file. TempDir and LogToFile clean up in their destructors.
 */
#include "BaseTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KVTBaseErrLog.h"

namespace kvt::test {

TempDir::TempDir()
{
    const char *base = std::getenv("KVT_TEST_DIR");
    // An empty KVT_TEST_DIR counts as unset, so it falls back to /tmp.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kvtbase.XXXXXX";
    // mkdtemp replaces the XXXXXX in place. If it fails there is no directory to work in, so the
    // process aborts.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

bool Exists(const std::string &path)
{
    struct stat st {};
    // lstat means a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

unsigned ModeOf(const std::string &path)
{
    struct stat st {};
    // 07777 keeps the permission bits plus setuid, setgid and sticky. A missing path gives ~0u,
    // which no real mode can equal.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : ~0u;
}

void SetAgeInDays(const std::string &path, int days)
{
    // For example, days = 2 sets both times to now minus 172800 seconds.
    const std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    // lutimes sets the link itself, never what it points to.
    const struct timeval stamps[2] = {{when, 0}, {when, 0}};
    lutimes(path.c_str(), stamps);
}

int RunInChild(const std::function<int()> &body, unsigned timeoutSeconds)
{
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // When the limit passes, SIGALRM ends the child, and the parent reports 128 + 14 = 142.
        alarm(timeoutSeconds);
        const int rc = body();
        std::fflush(nullptr);
        // _exit skips static destructors and atexit handlers copied from the test process, and the
        // flush above has already written stdio.
        _exit(rc);
    }
    int status = 0;
    // The wait is retried until it succeeds, such as after being interrupted by a signal.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string CtimeOf(long seconds)
{
    const std::time_t t = seconds;
    char buf[32];
    ctime_r(&t, buf);
    // ctime_r writes 24 characters, a newline and a NUL. Only the 24 characters are kept.
    return std::string(buf, 24);
}

void PinTimeZone()
{
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
}

LogToFile::LogToFile(const std::string &file, int level, int sizeMb) : file_(file)
{
    // The time zone is pinned before the log is configured, so logged times are formatted the same
    // on every machine.
    PinTimeZone();
    KVTBaseErrLogConfInit("kvtbase_test", KVT_BASE_ERR_LOG_DEST_FILES, level, file.c_str(), sizeMb, nullptr, 0,
                          nullptr, 0);
}

LogToFile::~LogToFile()
{
    KVTBaseErrLogConfFinal();
}

} // namespace kvt::test
