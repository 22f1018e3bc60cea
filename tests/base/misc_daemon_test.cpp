// Running as a service: standard streams to /dev/null, detaching, the
// daemon's settings, waiting and the interval timer. Everything here changes
// process-wide state, so each test works in forked children; a daemonised
// grandchild reports through a file that the test waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseMisc.h"

using kvt::test::TempDir;

namespace {

bool IsDevNull(int fd)
{
    struct stat a {};
    struct stat b {};
    return fstat(fd, &a) == 0 && stat("/dev/null", &b) == 0 && S_ISCHR(a.st_mode) && a.st_rdev == b.st_rdev;
}

// Waits up to ten seconds for a file that a daemonised process writes last.
std::string AwaitFile(const std::string &path)
{
    for (int i = 0; i < 1000 && !kvt::test::Exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return kvt::test::ReadFile(path);
}

// Writes text to path under a temporary name, then renames it into place.
void Report(const std::string &path, const std::string &text)
{
    kvt::test::WriteFile(path + ".tmp", text);
    rename((path + ".tmp").c_str(), path.c_str());
}

TEST(StdToNull, PointsTheThreeStreamsAtDevNull)
{
    const int status = kvt::test::RunInChild([] {
        if (KVTBaseMiscStdToNull() != 0) {
            return 1;
        }
        return IsDevNull(0) && IsDevNull(1) && IsDevNull(2) ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(StdToNull, ClosedStandardDescriptorsAreFilledToo)
{
    const int status = kvt::test::RunInChild([] {
        close(0);
        close(1);
        close(2);
        if (KVTBaseMiscStdToNull() != 0) {
            return 1;
        }
        return IsDevNull(0) && IsDevNull(1) && IsDevNull(2) ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(Daemonize, DetachesWithoutATerminal)
{
    TempDir dir;
    const std::string result = dir / "result";
    const int status = kvt::test::RunInChild([&] {
        setsid();  // a new session has no controlling terminal
        kvt::test::LogToFile log(dir / "a.log", 4);
        const pid_t caller = getpid();
        if (KVTBaseMiscDaemonize() != 0) {
            return 1;
        }
        // Only the detached child gets here; the caller ended with status 0.
        const bool detached = getpid() != caller && getsid(0) == getpid();
        Report(result, detached ? "detached" : "attached");
        _exit(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(AwaitFile(result), "detached");
    const std::string log = kvt::test::ReadFile(dir / "a.log");
    EXPECT_EQ(log.substr(24), " : [WARNING] KVTBaseMiscDaemonize: can't open tty: /dev/tty\n");
}

// A user without room for another process cannot fork: the caller gets -1.
TEST(Daemonize, FailedForkReturnsInTheCaller)
{
    TempDir dir;
    const int status = kvt::test::RunInChild([&] {
        const int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0) {
            return 1;
        }
        KVTBaseErrLogConfInit("kvtbase_test", KVT_BASE_ERR_LOG_DEST_STDERR, 4, nullptr, 0, nullptr, 0, nullptr, 0);
        setsid();
        // Root is not bound by the process limit: become nobody first.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return 2;
        }
        const struct rlimit none {0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) {
            return 3;
        }
        const pid_t caller = getpid();
        const int rc = KVTBaseMiscDaemonize();
        return rc == -1 && getpid() == caller ? 5 : 4;  // the caller of a forked daemon would end with 0
    });
    EXPECT_EQ(status, 5);
    EXPECT_EQ(kvt::test::ReadFile(dir / "stderr"),
              "KVTBaseMiscDaemonize: can't open tty: /dev/tty\nKVTBaseMiscDaemonize: fork() failed\n");
}

TEST(Daemonize, DaemonSettings)
{
    TempDir dir;
    const std::string result = dir / "result";
    const std::string created = dir / "created by daemon";
    const int status = kvt::test::RunInChild([&] {
        setsid();
        umask(0);
        signal(SIGTERM, SIG_DFL);
        if (KVTBaseMiscDoDaemonize() != 0) {
            return 1;
        }
        struct sigaction term {};
        struct sigaction pipe {};
        sigaction(SIGTERM, nullptr, &term);
        sigaction(SIGPIPE, nullptr, &pipe);
        const mode_t mask = umask(022);
        FILE *fp = fopen(created.c_str(), "w");
        if (fp != nullptr) {
            fclose(fp);
        }
        std::string text;
        text += term.sa_handler == SIG_IGN ? "term-ignored " : "term-handled ";
        text += pipe.sa_handler == SIG_IGN ? "pipe-ignored " : "pipe-handled ";
        text += "mask-" + std::to_string(mask) + " ";
        text += IsDevNull(0) && IsDevNull(1) && IsDevNull(2) ? "null" : "streams";
        Report(result, text);
        _exit(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(AwaitFile(result), "term-ignored pipe-ignored mask-18 null");
    // fopen asks for 0666; nothing the daemon creates is writable by others.
    EXPECT_EQ(kvt::test::ModeOf(created), 0644u);
}

TEST(Sleep, WaitsTheWholeTime)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KVTBaseMiscSleep(0, 60000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_EQ(KVTBaseMiscSleep(0, 0), 0);
    EXPECT_EQ(KVTBaseMiscSleep(-1, 0), -1);
}

volatile sig_atomic_t alarms = 0;

void CountAlarm(int)
{
    alarms = alarms + 1;
}

TEST(Timer, TicksPeriodicallyAndEndsASleepEarly)
{
    const int status = kvt::test::RunInChild([] {
        struct sigaction sa {};
        sa.sa_handler = CountAlarm;  // no SA_RESTART: the wait ends early
        sigaction(SIGALRM, &sa, nullptr);
        if (KVTBaseMiscSetTimer(0, 30000) != 0) {
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        if (KVTBaseMiscSleep(5, 0) != -1) {
            return 2;
        }
        // Cut short: the sleep asked for 5 seconds, the period is 30 ms.
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(5)) {
            return 3;
        }
        // It repeats: wait for a few more periods (the bound only ends a
        // failing run before the child's own time limit).
        while (alarms < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            KVTBaseMiscSleep(0, 10000);
        }
        if (alarms < 4) {
            return 4;
        }
        struct itimerval now {};
        getitimer(ITIMER_REAL, &now);
        if (now.it_interval.tv_usec != 30000 || now.it_interval.tv_sec != 0) {
            return 5;
        }
        // Zero disarms it.
        if (KVTBaseMiscSetTimer(0, 0) != 0) {
            return 6;
        }
        getitimer(ITIMER_REAL, &now);
        return now.it_value.tv_sec == 0 && now.it_value.tv_usec == 0 ? 0 : 7;
    });
    EXPECT_EQ(status, 0);
}

TEST(Timer, RefusedTimesLeaveItUnchanged)
{
    const int status = kvt::test::RunInChild([] {
        if (KVTBaseMiscSetTimer(-1, 0) != -1 || KVTBaseMiscSetTimer(0, 1000000) != -1) {
            return 1;
        }
        // Still the child's time limit (an alarm of 30 s), with no period.
        struct itimerval now {};
        getitimer(ITIMER_REAL, &now);
        return now.it_value.tv_sec > 20 && now.it_interval.tv_sec == 0 && now.it_interval.tv_usec == 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
