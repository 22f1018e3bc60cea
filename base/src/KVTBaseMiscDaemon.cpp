// Detaching from the terminal and running as a daemon.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseMisc.h"

namespace {
// Files the daemon creates are never writable by group or others.
constexpr mode_t kDaemonMask = 022;
constexpr const char *kTty = "/dev/tty";
} // namespace

// Points stdin, stdout and stderr at /dev/null. Returns -1, with an error logged, when /dev/null
// can't be opened.
int KVTBaseMiscStdToNull(void) noexcept
{
    const int fd = open("/dev/null", O_RDWR);
    if (fd < 0) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "Failed opening /dev/null: %s", strerror(errno));
        return -1;
    }
    // STDIN_FILENO through STDERR_FILENO are 0 to 2, so each of the three standard descriptors
    // gets a copy of fd.
    for (int std = STDIN_FILENO; std <= STDERR_FILENO; ++std) {
        dup2(fd, std);
    }
    // A closed standard descriptor may have been reused for /dev/null itself.
    if (fd > STDERR_FILENO) {
        close(fd);
    }
    return 0;
}

int KVTBaseMiscDaemonize(void) noexcept
{
    // O_NOCTTY keeps this open from making /dev/tty a controlling terminal, and TIOCNOTTY then
    // gives up the current one. Failures here only log a warning, and the fork still follows.
    const int tty = open(kTty, O_RDONLY | O_NOCTTY);
    if (tty < 0) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_WARNING, "KVTBaseMiscDaemonize: can't open tty: %s", kTty);
    } else {
        if (ioctl(tty, TIOCNOTTY, nullptr) != 0) {
            KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_WARNING, "KVTBaseMiscDaemonize: can't detach terminal");
        }
        if (close(tty) != 0) {
            KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_WARNING, "KVTBaseMiscDaemonize: can't close tty: %s", kTty);
        }
    }
    const pid_t pid = fork();
    if (pid < 0) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "KVTBaseMiscDaemonize: fork() failed");
        return -1;
    }
    // The parent exits with status 0, so only the child returns. setsid then makes the child the
    // leader of a new session.
    if (pid > 0) {
        exit(0);
    }
    setsid();
    return 0;
}

// Order matters: fork first, then ignore SIGTERM and SIGPIPE, set the file mask, and last redirect
// the standard descriptors. Returns -1 when the fork fails or /dev/null can't be opened.
int KVTBaseMiscDoDaemonize(void) noexcept
{
    if (KVTBaseMiscDaemonize() != 0) {
        return -1;
    }
    signal(SIGTERM, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    umask(kDaemonMask);
    return KVTBaseMiscStdToNull();
}
