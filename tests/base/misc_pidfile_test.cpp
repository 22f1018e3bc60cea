// Pid files and the single-instance test: reading, writing, and whether the
// named process runs.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "KVTBaseMisc.h"

using kvt::test::TempDir;
using kvt::test::WriteFile;

namespace {

TEST(PidFile, ReadsTheFirstLine)
{
    TempDir dir;
    // Only a run of digits ended by a newline or by the end of the file counts. A leading space or
    // sign, a letter inside, or a carriage return gives -1; a bare newline reads as 0; leading
    // zeros drop (00042 is 42); later lines are ignored.
    const struct {
        const char *content;
        int pid;
    } cases[] = {
        {"1234\n", 1234}, {"1234", 1234},   {"12a4\n", -1},       {" 1234\n", -1}, {"1234\r\n", -1},
        {"\n", 0},        {"0\n", 0},       {"1234\n5678\n", 1234}, {"-5\n", -1},   {"+5\n", -1},
        {"00042\n", 42},
    };
    for (const auto &c : cases) {
        WriteFile(dir / "pid", c.content);
        // The file is rewritten for each case, so every case sees only its own content.
        EXPECT_EQ(KVTBaseMiscGetPidFromFile((dir / "pid").c_str()), c.pid) << c.content;
    }
}

TEST(PidFile, LogsWhatItRead)
{
    TempDir dir;
    // Level 4 captures the debug line. The comparisons skip the first 24 characters of a log line
    // and check only the rest.
    kvt::test::LogToFile log(dir / "a.log", 4);
    WriteFile(dir / "pid", "4321\n");
    EXPECT_EQ(KVTBaseMiscGetPidFromFile((dir / "pid").c_str()), 4321);
    EXPECT_EQ(log.Content().substr(24), " : [DEBUG] KVTBaseMiscGetPidFromFile: pid[4321 ]\n");
}

TEST(PidFile, MissingAndEmptyFiles)
{
    TempDir dir;
    // Level 1 still captures the error lines checked below.
    kvt::test::LogToFile log(dir / "a.log", 1);
    EXPECT_EQ(KVTBaseMiscGetPidFromFile((dir / "missing").c_str()), -1);
    WriteFile(dir / "empty", "");
    EXPECT_EQ(KVTBaseMiscGetPidFromFile((dir / "empty").c_str()), -1);
    const std::string text = log.Content();
    ASSERT_GT(text.size(), 48u);
    // The first logged line names the missing path. The empty file opens but fails when its line
    // is read, which is logged as Can't gets().
    EXPECT_EQ(text.substr(24, text.find('\n') - 23),
              " : [ERROR] KVTBaseMiscGetPidFromFile: Can't open file[" + (dir / "missing") + "]\n");
    EXPECT_NE(text.find(" : [ERROR] KVTBaseMiscGetPidFromFile: Can't gets()\n"), std::string::npos);
}

TEST(PidFile, WritesThePidAndReportsFailures)
{
    TempDir dir;
    kvt::test::LogToFile log(dir / "a.log", 1);
    // Old content longer than the new pid must not survive: the file ends up holding exactly 4242
    // and a newline.
    WriteFile(dir / "pid", "a much longer old content\n");
    EXPECT_EQ(KVTBaseMiscPutPidToFile((dir / "pid").c_str(), 4242), 0);
    EXPECT_EQ(kvt::test::ReadFile(dir / "pid"), "4242\n");
    EXPECT_EQ(KVTBaseMiscGetPidFromFile((dir / "pid").c_str()), 4242);
    // A successful write logs nothing at this level.
    EXPECT_EQ(log.Content(), "");

    // A path under a missing directory fails to open, while /dev/full opens but refuses the write,
    // so the two failures log different messages.
    EXPECT_EQ(KVTBaseMiscPutPidToFile((dir / "no/pid").c_str(), 1), -1);
    EXPECT_EQ(KVTBaseMiscPutPidToFile("/dev/full", 1), -1);
    const std::string text = log.Content();
    EXPECT_NE(text.find(" : [ERROR] KVTBaseMiscPutPidToFile: Can't open file[" + (dir / "no/pid") + "]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" : [ERROR] KVTBaseMiscPutPidToFile: Can't write file[/dev/full]\n"), std::string::npos)
        << text;
}

TEST(ExistProcess, OwnAndGoneProcesses)
{
    EXPECT_EQ(KVTBaseMiscExistProcess(getpid()), 1);
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // Once the child has been reaped, its pid no longer names a process, so the result is 0.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(KVTBaseMiscExistProcess(child), 0);
}

// kill(0) and kill(-1) reach whole process groups: never "a running process".
TEST(ExistProcess, ZeroAndNegativeIdsAreNoProcess)
{
    EXPECT_EQ(KVTBaseMiscExistProcess(0), 0);
    EXPECT_EQ(KVTBaseMiscExistProcess(-1), 0);
    EXPECT_EQ(KVTBaseMiscExistProcess(-getpgrp()), 0);
}

// A process of another user cannot be signalled (EPERM) but does run.
TEST(ExistProcess, AnotherUsersProcessRuns)
{
    const pid_t parent = getpid();
    const int status = kvt::test::RunInChild([parent] {
        // Root may signal anything, so a root child first becomes uid and gid 65534. Pid 1 then
        // belongs to another user and must still count as running.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return 3;
        }
        if (KVTBaseMiscExistProcess(1) != 1) {
            return 1;
        }
        return KVTBaseMiscExistProcess(parent) == 1 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

// The daemons' start-up test: running only when the pid file names a process.
TEST(PidFile, StartUpTestOfADaemon)
{
    TempDir dir;
    // A daemon counts as running only when the file yields a pid other than -1 and that pid
    // exists. The 0 from a bare newline is rejected by the existence check, not by the reader.
    auto running = [&dir] {
        const int pid = KVTBaseMiscGetPidFromFile((dir / "pid").c_str());
        return pid != -1 && KVTBaseMiscExistProcess(pid) == 1;
    };
    const struct {
        std::string content;
        bool running;
    } cases[] = {
        {"", false}, {"0\n", false}, {"\n", false}, {"garbage\n", false},
        {std::to_string(getpid()) + "\n", true}, {"1\n", true},
    };
    for (const auto &c : cases) {
        WriteFile(dir / "pid", c.content);
        EXPECT_EQ(running(), c.running) << c.content;
    }
}

} // namespace
