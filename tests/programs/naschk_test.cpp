// kvtnaschk against the test MariaDB, with a command script standing in for
// the ping: which addresses are checked, what reaches the command and the
// nas table, and how the loop behaves when the database refuses or stops.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "BaseTestSupport.h"
#include "program_config.h"
#include "program_db.h"
#include "program_process.h"
#include "responder.h"

namespace {

using namespace kvt::progtest;
using kvt::test::Exists;
using kvt::test::TempDir;

class NasChk : public ::testing::Test {
protected:
    void SetUp() override { db_.Run({"delete from nas"}); }

    void AddNas(const std::vector<std::string> &addresses)
    {
        for (const std::string &address : addresses) {
            db_.Run({"insert into nas (nas_ip_address) values ('" + Literal(address) + "')"});
        }
    }

    // As the MySQL client's escape writes the value inside a literal.
    static std::string Literal(const std::string &value)
    {
        std::string literal;
        for (char c : value) {
            if (c == '\'' || c == '\\') {
                literal += '\\';
            }
            literal += c;
        }
        return literal;
    }

    std::string Status(const std::string &address)
    {
        return db_.Value("select status from nas where nas_ip_address = '" + Literal(address) + "'");
    }

    // Starts kvtnaschk in debug mode with the script as its check command.
    Process &Start(const std::string &extra = "")
    {
        process_.emplace(std::vector<std::string>{Program("kvtnaschk"), "-X", "-f",
                                                  NasChkConfig(dir_.Path(), script_.path(), extra)},
                         dir_.Path());
        return *process_;
    }

    // Sends SIGTERM and expects the orderly end.
    void Stop()
    {
        process_->Signal(SIGTERM);
        const auto ended = process_->Wait(10);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(ended->exited && ended->status == 0);
        EXPECT_NE(process_->Out().find("\nKVTNasChkDoAction(): Do exit!!!!!!!!!!\n"), std::string::npos);
    }

    TempDir dir_;
    Db db_;
    CommandScript script_{dir_.Path()};
    std::optional<Process> process_;
};

TEST_F(NasChk, RecordsEachNasAndHandsItsAddressToTheCommandAsOneWord)
{
    // The check command runs in dir_, so a relative name keeps the address
    // within nas_ip_address wherever the scratch directory is.
    const std::string hostile = "x'; touch pwned; echo '\\";
    AddNas({"127.0.0.1", "10.255.0.1", "ANY", hostile});
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Status(hostile) == "4" && Status("10.255.0.1") == "4"; }, 10));
    Stop();

    EXPECT_EQ(Status("127.0.0.1"), "2");
    EXPECT_EQ(Status("ANY"), "<null>");
    const auto calls = script_.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(calls[1], std::vector<std::string>{"10.255.0.1"});
    EXPECT_EQ(calls[2], std::vector<std::string>{hostile});
    EXPECT_FALSE(Exists(dir_ / "pwned"));

    const std::string out = process_->Out();
    EXPECT_NE(out.find("\nPING : [" + script_.path() + " '127.0.0.1']\nRET : [0]\n"), std::string::npos);
    EXPECT_NE(out.find("\nSQL : [update nas set status = '2' where nas_ip_address = '127.0.0.1']\n"),
              std::string::npos);
    EXPECT_NE(out.find("\nSQL : [update nas set status = '4' where nas_ip_address = '" + Literal(hostile) + "']\n"),
              std::string::npos);
    EXPECT_EQ(Status("x"), "<none>");  // the quote did not end the literal
}

TEST_F(NasChk, AddressesBeginningWithAnyAreSkipped)
{
    AddNas({"ANY", "ANYWHERE", "127.0.0.2"});
    Start("nas_select_query = \"select nas_ip_address from nas order by id\"\n");
    ASSERT_TRUE(WaitUntil([&] { return Status("127.0.0.2") == "2"; }, 10));
    Stop();
    for (const auto &call : script_.Calls()) {
        EXPECT_EQ(call, std::vector<std::string>{"127.0.0.2"});
    }
    EXPECT_EQ(Status("ANY"), "<null>");
    EXPECT_EQ(Status("ANYWHERE"), "<null>");
}

// A check command that cannot run, or dies by a signal, says nothing of the
// NAS: one typo in the settings must not mark the whole network down.
TEST_F(NasChk, ACommandThatCannotRunLeavesTheStatusAsItWas)
{
    const std::string not_executable = dir_ / "not-executable";
    kvt::test::WriteFile(not_executable, "#!/bin/sh\nexit 0\n");
    chmod(not_executable.c_str(), 0644);
    const std::string killed = dir_ / "killed";
    kvt::test::WriteFile(killed, "#!/bin/sh\nkill -KILL $$\n");
    chmod(killed.c_str(), 0755);
    struct Case {
        std::string command;
        const char *status;  // what system() answered, as logged
    } cases[] = {
        {dir_ / "no-such-check", "32512"},  // 127
        {not_executable, "32256"},          // 126
        {killed, ""},                       // the signal, however the shell reports it
    };
    for (const Case &c : cases) {
        db_.Run({"delete from nas"});
        AddNas({"127.0.0.1"});
        db_.Run({"update nas set status = '2'"});
        process_.emplace(std::vector<std::string>{Program("kvtnaschk"), "-X", "-f",
                                                  NasChkConfig(dir_.Path(), c.command)},
                         dir_.Path());
        const std::string line = "\nKVTNasChkDoAction(): check command [" + c.command + " '127.0.0.1'] did not run (status " +
                                 c.status;
        ASSERT_TRUE(WaitUntil([&] { return process_->Out().find(line) != std::string::npos; }, 10))
            << process_->Out();
        Stop();
        EXPECT_EQ(Status("127.0.0.1"), "2") << c.command;
        EXPECT_EQ(process_->Out().find("\nSQL : [update nas"), std::string::npos) << c.command;
    }
}

// A select the database refuses is tried again on a new connection, but
// one interval later each time rather than in a tight loop.
TEST_F(NasChk, ARefusedSelectIsRetriedOnceAnInterval)
{
    const std::string error = "\nDatabase query error, select nas_ip_address from nas_misspelt: ";
    // Three refusals take at least the two intervals between them, however
    // slowly the machine runs; a tight loop would show them at once.
    const auto started = std::chrono::steady_clock::now();
    Start("nas_select_query = \"select nas_ip_address from nas_misspelt\"\n");
    ASSERT_TRUE(WaitUntil([&] { return CountOf(process_->Out(), error) >= 3; }, 60)) << process_->Out();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    Stop();
}

TEST_F(NasChk, ADatabaseThatCannotBeReachedEndsTheDaemonAsAFailure)
{
    const kvt::test::RefusingPort database;
    process_.emplace(std::vector<std::string>{Program("kvtnaschk"), "-X", "-f",
                                              NasChkConfig(dir_.Path(), script_.path(),
                                                           "database_port = \"" + std::to_string(database.port()) +
                                                               "\"\n")},
                     dir_.Path());
    const auto ended = process_->Wait(20);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->status == 1);
    EXPECT_NE(process_->Out().find("\nSQL socket is NULL\n"), std::string::npos);
    EXPECT_TRUE(script_.Calls().empty());
}

// Detached, the same end also takes its pid file away.
TEST_F(NasChk, ADetachedDaemonWithoutDatabaseRemovesItsPidFile)
{
    BecomeSubreaper();
    mkdir((dir_ / "log").c_str(), 0755);
    const kvt::test::RefusingPort database;
    Process launcher({Program("kvtnaschk"), "-f",
                      NasChkConfig(dir_.Path(), script_.path(),
                                   "database_port = \"" + std::to_string(database.port()) + "\"\n")},
                     dir_.Path());
    const auto launched = launcher.Wait(10);
    ASSERT_TRUE(launched && launched->exited && launched->status == 0);
    const auto ended = WaitAnyDescendant(20);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->exited && ended->status == 1);
    const std::string log = kvt::test::ReadFile(dir_ / "log/kvtnaschk.log");
    EXPECT_NE(log.find(": [ERROR] SQL socket is NULL\n"), std::string::npos) << log;
    EXPECT_FALSE(Exists(dir_ / "log/kvtnaschk.pid"));
}

// SIGTERM during a check: that check and its update finish, the rows after
// it wait for the next start.
TEST_F(NasChk, SigtermDuringACheckFinishesThatNasOnly)
{
    AddNas({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    script_.Slow("127.0.0.2");
    Start("nas_select_query = \"select nas_ip_address from nas order by id\"\n");
    ASSERT_TRUE(WaitUntil([&] { return script_.SlowStarted(); }, 10));
    Stop();
    const auto calls = script_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(Status("127.0.0.1"), "2");
    EXPECT_EQ(Status("127.0.0.2"), "2");
    EXPECT_EQ(Status("127.0.0.3"), "<null>");
}

} // namespace
