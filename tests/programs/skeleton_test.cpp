// What every program does the same way, run as child processes: the command
// line, the configuration file, refused settings, debug mode, the pid file,
// detaching, and the ends by SIGTERM and SIGSEGV.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "BaseTestSupport.h"
#include "program_config.h"
#include "program_db.h"
#include "program_process.h"
#include "responder.h"

namespace {

using namespace kvt::progtest;
using kvt::test::Exists;
using kvt::test::ModeOf;
using kvt::test::ReadFile;
using kvt::test::TempDir;
using kvt::test::WriteFile;

// Builds the exact text a program prints on standard output for an option it does not take: a
// tab-indented usage line with the program's word, then one line for -f with its description and
// one for -X.
std::string Usage(const std::string &word, const std::string &file_word)
{
    return "\tUsage : " + word + "\n\t\t-f  : " + file_word + "\n\t\t-X  : debug mode\n";
}

TEST(ProgramCommandLine, AnOptionItDoesNotKnowPrintsTheUsageLines)
{
    // Each case gives an unknown option or a trailing -f with no file name after it; the last case
    // shows that an -X before it changes nothing.
    const struct {
        const char *program;
        std::vector<std::string> args;
        std::string usage;
    } cases[] = {
        {"kvtnaschk", {"-q"}, Usage("NASCHK", "config file name")},
        {"kvtotpmon", {"-q"}, Usage("OTPMON", "config file name")},
        {"kvtrdbsync", {"-q"}, Usage("RDBSYNC", "file name")},
        {"kvtnaschk", {"-f"}, Usage("NASCHK", "config file name")},
        {"kvtrdbsync", {"-X", "-f"}, Usage("RDBSYNC", "file name")},
    };
    TempDir dir;
    for (const auto &c : cases) {
        std::vector<std::string> argv{Program(c.program)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome run = RunProgram(argv, dir.Path());
        EXPECT_TRUE(run.end.exited) << c.program;
        // A usage error still exits 0, and the output is compared whole, so any further line fails
        // the test.
        EXPECT_EQ(run.end.status, 0) << c.program;
        EXPECT_EQ(run.out, c.usage) << c.program;
    }
}

TEST(ProgramConfiguration, AFileThatCannotBeReadOrBoundEndsWithStatusOne)
{
    // Four files no program may use: one never created, one writable by group and others, one
    // whose values are not numbers, and one with a brace never closed.
    TempDir dir;
    const std::string missing = dir / "missing.cfg";
    const std::string writable = dir / "writable.cfg";
    WriteFile(writable, "interval_time = 1\n");
    // The mode is set after the write so the file ends as 0666 whatever the umask; it must be
    // refused like an unreadable file.
    chmod(writable.c_str(), 0666);
    const std::string bad_number = dir / "bad_number.cfg";
    WriteConfig(bad_number, "interval_time = soon\nlog_level = high\n");
    const std::string bad_syntax = dir / "bad_syntax.cfg";
    WriteConfig(bad_syntax, "section {\n interval_time = 1\n");

    // Three programs by four files make twelve runs, each ending with status 1 and the same
    // one-line message naming the path.
    for (const char *program : {"kvtnaschk", "kvtotpmon", "kvtrdbsync"}) {
        for (const std::string &path : {missing, writable, bad_number, bad_syntax}) {
            const Outcome run = RunProgram({Program(program), "-f", path}, dir.Path());
            EXPECT_TRUE(run.end.exited && run.end.status == 1) << program << " " << path << " " << run.end.status;
            EXPECT_EQ(run.err, "\nCan't read config file[" + path + "]\n") << program;
        }
    }
    // No run created a log directory, so the refusal comes before logging starts.
    EXPECT_FALSE(Exists(dir / "log"));
}

TEST(ProgramConfiguration, SettingsThatCannotBeUsedSafelyAreRefusedAtStart)
{
    // Each case adds one line the program must refuse: a template with the wrong number or kind of
    // placeholders, a pool below its minimum, an empty command or query, or a zero interval;
    // reason is the start of the program's message.
    const struct {
        const char *program;
        std::string extra;
        std::string reason;
    } cases[] = {
        {"kvtnaschk", "nas_success_update_query = \"update nas set status = %d where nas_ip_address = '%s'\"\n",
         "nas_success_update_query must hold exactly 1"},
        {"kvtnaschk", "nas_fail_update_query = \"update nas set status = '4' where nas_ip_address = '%s' or '%s'\"\n",
         "nas_fail_update_query must hold exactly 1"},
        {"kvtnaschk", "database_connect_pool_no = 1\n", "database_connect_pool_no[1] is below the 2"},
        {"kvtnaschk", "nas_check_command = \"\"\n", "nas_check_command must not be empty"},
        {"kvtnaschk", "interval_time = 0\n", "interval_time[0] must be at least 1 second"},
        {"kvtotpmon", "otp_server_status_update_query = \"update aaad_db_config set config_value = '%s'\"\n",
         "otp_server_status_update_query must hold exactly 3"},
        {"kvtrdbsync", "t_db_connect_pool_no = 1\n", "t_db_connect_pool_no[1] is below the 2"},
        {"kvtrdbsync", "t_db_update_query = \"update aaa_user set %s\"\n", "t_db_update_query must hold exactly 2"},
        {"kvtrdbsync", "pw_seed_select_query = \"\"\n", "pw_seed_select_query must not be empty"},
    };
    for (const auto &c : cases) {
        // A fresh directory per case keeps one case's log or pid file from standing in for
        // another's.
        TempDir dir;
        const std::string program = c.program;
        // The extra line goes first in the file, so it overrides the builder's own value for that
        // key; the OTP port here is never reached, since the run ends at the refusal.
        const std::string config = program == "kvtnaschk"   ? NasChkConfig(dir.Path(), "/bin/true", c.extra)
                                   : program == "kvtotpmon" ? OtpMonConfig(dir.Path(), 1, "/bin/true", c.extra)
                                                            : RDBSyncConfig(dir.Path(), c.extra);
        const Outcome run = RunProgram({Program(program), "-f", config}, dir.Path());
        EXPECT_TRUE(run.end.exited && run.end.status == 1) << c.extra;
        EXPECT_NE(run.err.find("refused setting: " + c.reason), std::string::npos) << run.err;
        // The refusal reaches the log, yet neither form of startup banner nor a pid file appears:
        // the program stops before announcing itself or claiming its pid file.
        const std::string log = ReadFile(dir / ("log/" + program + ".log"));
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(log.find("STARTUP"), std::string::npos);
        EXPECT_EQ(log.find("[START UP]"), std::string::npos);
        EXPECT_FALSE(Exists(dir / ("log/" + program + ".pid")));
    }
}

// A log file on a full disk loses its lines; the program says so once on
// standard error and runs to its end.
TEST(ProgramLog, AFullDiskIsSaidOnceAndTheRunGoesOn)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "log");
    // Every write to /dev/full fails for lack of space, so the log opens but each of its lines is
    // lost.
    std::filesystem::create_symlink("/dev/full", dir / "log/kvtrdbsync.log");
    const std::string config = RDBSyncConfig(dir.Path(), "member = \"\"\n");  // the run ends early, after its lines
    const Outcome run = RunProgram({Program("kvtrdbsync"), "-f", config}, dir.Path());
    EXPECT_TRUE(run.end.exited && run.end.status == 1) << run.end.status << run.err;
    // Many lines fail, yet the loss is reported exactly once, naming the log's path.
    EXPECT_EQ(CountOf(run.err, "log lines are lost"), 1) << run.err;
    EXPECT_NE(run.err.find("Couldn't write to " + (dir / "log/kvtrdbsync.log")), std::string::npos) << run.err;
}

TEST(ProgramDebugMode, LogsEverythingToStandardOutputAndWritesNoPidFile)
{
    TempDir dir;
    // The database port points here, so the connection fails and the run ends with status 1
    // instead of going on as a daemon.
    const kvt::test::RefusingPort database;
    const std::string config =
        NasChkConfig(dir.Path(), "/bin/true",
                     "debug_level = 2\ndatabase_port = \"" + std::to_string(database.port()) + "\"\n");
    const Outcome run = RunProgram({Program("kvtnaschk"), "-X", "-f", config}, dir.Path());
    EXPECT_TRUE(run.end.exited && run.end.status == 1);
    // Debug lines from the binding on (level 4), the dump with the level
    // configured, and the end: no database, no daemon.
    EXPECT_NE(run.out.find(" main: interval_time = 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("                   STARTUP NASCHK PROCESS                      \n"), std::string::npos);
    EXPECT_NE(run.out.find("\ndebug_level = [2]\n"), std::string::npos);
    // The dump shows the password as stars, and the word kvtpass appears nowhere in the output.
    EXPECT_NE(run.out.find("\ndatabase_password = [*******]\n"), std::string::npos);
    EXPECT_EQ(run.out.find("kvtpass"), std::string::npos);
    EXPECT_NE(run.out.find("\nSQL socket is NULL\n"), std::string::npos);
    // With -X everything goes to standard output: neither a pid file nor a log file is made.
    EXPECT_FALSE(Exists(dir / "log/kvtnaschk.pid"));
    EXPECT_FALSE(Exists(dir / "log/kvtnaschk.log"));
}

TEST(ProgramPidFile, ADaemonAlreadyRunningIsNotStartedTwice)
{
    // Both daemons, with and without -X, make four runs; each finds its pid file naming a running
    // process and must leave at once with status 0.
    for (const bool debug : {false, true}) {
        for (const char *program : {"kvtnaschk", "kvtotpmon"}) {
            TempDir dir;
            mkdir((dir / "log").c_str(), 0755);
            const std::string name = program;
            const std::string pid_file = dir / ("log/" + name + ".pid");
            const std::string running = std::to_string(getpid()) + "\n";  // this test is running
            WriteFile(pid_file, running);
            const std::string config = name == "kvtnaschk" ? NasChkConfig(dir.Path(), "/bin/true", "debug_level = 2\n")
                                                           : OtpMonConfig(dir.Path(), 1, "/bin/true", "debug_level = 2\n");
            std::vector<std::string> argv{Program(name), "-f", config};
            if (debug) {
                argv.push_back("-X");
            }
            const Outcome run = RunProgram(argv, dir.Path());
            EXPECT_TRUE(run.end.exited && run.end.status == 0) << name;
            const std::string word = name == "kvtnaschk" ? "NASCHK" : "OTPMON";
            EXPECT_EQ(run.err, "\n" + word + " process already started\n");
            // One newline, the six-letter word, the 24 characters of " process already started"
            // and a final newline make 32 for both programs.
            EXPECT_EQ(run.err.size(), 32u);
            // The refused start neither rewrote nor removed the pid file, and logged no startup
            // banner.
            EXPECT_EQ(ReadFile(pid_file), running);
            EXPECT_EQ(ReadFile(dir / ("log/" + name + ".log")).find("STARTUP"), std::string::npos);
        }
    }
}

// kvtnaschk detached: its pid file, its files' modes, a second start, SIGTERM.
TEST(ProgramDaemon, RunsDetachedWithItsPidFileAndStopsOnSigterm)
{
    // WaitPid later waits on the daemon, a grandchild once the launcher exits; that wait relies on
    // this call.
    BecomeSubreaper();
    TempDir dir;
    mkdir((dir / "log").c_str(), 0755);
    Db db;
    // A single NAS row, so the only check targets it; /bin/true as the check command succeeds, and
    // the test waits for the row's status to become 2.
    db.Run({"delete from nas", "insert into nas (nas_ip_address) values ('127.0.0.1')"});
    const std::string pid_file = dir / "log/kvtnaschk.pid";
    // A child that has run and been reaped leaves a pid naming no running process, so the pid file
    // written from it is stale and must not block the start.
    Process finished({"/bin/true"}, dir.Path());
    ASSERT_TRUE(finished.Wait(10));
    const pid_t gone = finished.pid();
    WriteFile(pid_file, std::to_string(gone) + "\n");  // left behind by a process that no longer runs
    const std::string config = NasChkConfig(dir.Path(), "/bin/true");

    Process launcher({Program("kvtnaschk"), "-f", config}, dir.Path());
    const auto launched = launcher.Wait(10);
    ASSERT_TRUE(launched && launched->exited && launched->status == 0);
    pid_t daemon = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // While the daemon starts, the file may be empty or still hold the stale pid; the wait
            // ends only on a positive pid other than that one.
            daemon = std::atoi(ReadFile(pid_file).c_str());
            return daemon != gone && daemon > 0;
        },
        10));
    // A pid other than the launcher's shows the daemon runs in a forked process.
    EXPECT_NE(daemon, launcher.pid());
    ASSERT_TRUE(WaitUntil([&] { return db.Value("select status from nas") == "2"; }, 10));

    const std::string log_file = dir / "log/kvtnaschk.log";
    // 0022 is the group and others write bits: only the owner may write either file.
    EXPECT_EQ(ModeOf(pid_file) & 0022, 0u);
    EXPECT_EQ(ModeOf(log_file) & 0022, 0u);

    const Outcome second = RunProgram({Program("kvtnaschk"), "-f", config}, dir.Path());
    EXPECT_TRUE(second.end.exited && second.end.status == 0);
    EXPECT_EQ(second.err, "\nNASCHK process already started\n");
    EXPECT_EQ(std::atoi(ReadFile(pid_file).c_str()), daemon);

    // SIGTERM ends the daemon cleanly: status 0, pid file removed, the startup banner logged once
    // (the refused second start wrote none), and the handler's lines with signal number 15.
    kill(daemon, SIGTERM);
    const auto ended = WaitPid(daemon, 10);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->status == 0);
    EXPECT_FALSE(Exists(pid_file));
    const std::string log = ReadFile(log_file);
    EXPECT_EQ(CountOf(log, "STARTUP NASCHK PROCESS"), 1);
    EXPECT_NE(log.find(": [ALL] KVTNasChkHandler() : *******[Receive KILL[15] signal]******\n"), std::string::npos);
    EXPECT_NE(log.find(": [ALL] NASCHK Process stop.....\n"), std::string::npos);
    EXPECT_NE(log.find(": [ALL] KVTNasChkDoAction(): Do exit!!!!!!!!!!\n"), std::string::npos);
}

// A fault ends a daemon as a crash: its lines logged, its pid file removed,
// and the process ended by the signal rather than with a clean status.
TEST(ProgramDaemon, SegvEndsTheDaemonByTheSignalAndRemovesItsPidFile)
{
    BecomeSubreaper();
    TempDir dir;
    mkdir((dir / "log").c_str(), 0755);
    // A server answering ok on a local port gives the health check something to reach.
    const kvt::test::Responder otp_server("ok");
    const std::string config = OtpMonConfig(dir.Path(), otp_server.port(), "/bin/true", "interval_time = 30\n");
    const std::string pid_file = dir / "log/kvtotpmon.pid";
    Process launcher({Program("kvtotpmon"), "-f", config}, dir.Path());
    ASSERT_TRUE(launcher.Wait(10));
    pid_t daemon = 0;
    ASSERT_TRUE(WaitUntil([&] { return (daemon = std::atoi(ReadFile(pid_file).c_str())) > 0; }, 10));
    // The signal is sent only once a health check is logged, so the daemon is inside its loop.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir / "log/kvtotpmon.log").find("Health Check") != std::string::npos; },
                          10));

    // Sent by hand, SIGSEGV goes through the daemon's handler: it logs signal 11 and the stop and
    // removes the pid file, yet the process still ends by the signal, not with an exit status.
    kill(daemon, SIGSEGV);
    const auto ended = WaitPid(daemon, 10);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->exited);
    EXPECT_EQ(ended->signal, SIGSEGV);
    EXPECT_FALSE(Exists(pid_file));
    const std::string log = ReadFile(dir / "log/kvtotpmon.log");
    EXPECT_NE(log.find("KVTOtpMonHandler() : *******[Receive KILL[11] signal]******"), std::string::npos);
    EXPECT_NE(log.find("OTPMON Process stop....."), std::string::npos);
}

// The sample files of etc/ hold every key with its default and bind.
TEST(ProgramConfiguration, TheSampleFilesBind)
{
    for (const char *program : {"kvtnaschk", "kvtotpmon", "kvtrdbsync"}) {
        TempDir dir;
        const std::string sample = std::string(KVT_SAMPLE_CONFIG_DIR) + "/" + program + ".cfg";
        // In debug mode the binding lines reach standard output.
        Process process({Program(program), "-X", "-f", sample}, dir.Path());
        // The wait ends when the dump's line of equals signs appears or the program has ended; its
        // result is not checked, since both cases go on to the same checks.
        WaitUntil([&] { return process.Out().find("=====\n") != std::string::npos || process.Wait(0); }, 10);
        process.Signal(SIGTERM);
        ASSERT_TRUE(process.Wait(20)) << program << " still runs 20 s after SIGTERM; its output:\n"
                                      << process.Out() << process.Err();
        // A sample that binds raises no read error, and the binding line for install_path shows
        // the value the sample holds.
        EXPECT_EQ(process.Err().find("Can't read config file"), std::string::npos) << program << process.Err();
        EXPECT_NE(process.Out().find(" main: install_path = \"/opt/hollvik\""), std::string::npos) << program;
    }
}

} // namespace
