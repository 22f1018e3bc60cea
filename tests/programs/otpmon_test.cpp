// kvtotpmon against the test MariaDB, with the health responder as the OTP
// server and a command script as its stop and start commands.
#include <gtest/gtest.h>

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
using kvt::test::RefusingPort;
using kvt::test::Responder;
using kvt::test::TempDir;

// Each test starts with the otp_server_status row emptied and drives kvtotpmon against a responder
// or a refusing port. It then reads back the row and the program's debug output.
class OtpMon : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is cleared and date and owner set to NULL, so the waits below see only what
        // this run wrote.
        db_.Run({"update aaad_db_config set config_value = '', change_date = NULL, change_owner = NULL "
                 "where config_name = 'otp_server_status'"});
    }

    std::vector<std::string> StatusRow()
    {
        const auto rows = db_.Rows("select config_value, change_date, change_owner from aaad_db_config "
                                   "where config_name = 'otp_server_status'");
        // An empty vector means the status row does not exist. Callers check emptiness before
        // indexing.
        return rows.empty() ? std::vector<std::string>{} : rows[0];
    }

    // Runs kvtotpmon in the foreground (-X), checking the given port. An empty script means the
    // fixture's recording script serves as the stop and start command; otherwise the given path is
    // used, for example one that does not exist.
    Process &Start(int port, const std::string &extra = "", const std::string &script = "")
    {
        process_.emplace(std::vector<std::string>{Program("kvtotpmon"), "-X", "-f",
                                                  OtpMonConfig(dir_.Path(), port,
                                                               script.empty() ? script_.path() : script, extra)},
                         dir_.Path());
        return *process_;
    }

    // Matches whole lines only, so a message that merely begins with the text does not count.
    bool Logged(const std::string &line) { return process_->Out().find("\n" + line + "\n") != std::string::npos; }

    void Stop(double within = 10)
    {
        process_->Signal(SIGTERM);
        const auto ended = process_->Wait(within);
        ASSERT_TRUE(ended) << "still running " << within << " s after SIGTERM";
        EXPECT_TRUE(ended->exited && ended->status == 0);
        EXPECT_TRUE(Logged("KVTOtpMonDoAction(): Do exit!!!!!!!!!!"));
    }

    TempDir dir_;
    Db db_;
    CommandScript script_{dir_.Path()};
    std::optional<Process> process_;
};

// A healthy server: "SUCCESS" with the time and no reason, no command run;
// SIGTERM cuts the long sleep short (the end comes well inside the interval).
TEST_F(OtpMon, AHealthyServerIsRecordedAndLeftAlone)
{
    const Responder server("ok");
    // With a 30 s interval, ending within the 20 s that Stop allows shows that SIGTERM interrupts
    // the sleep rather than waiting it out.
    Start(server.port(), "interval_time = 30\n");
    ASSERT_TRUE(WaitUntil([&] { return !StatusRow().empty() && StatusRow()[0] == "SUCCESS"; }, 10));
    Stop(20);

    const auto row = StatusRow();
    // change_date is a 14-character time stamp. An empty owner, rather than NULL, is what a
    // success records.
    EXPECT_EQ(row[1].size(), 14u);
    EXPECT_EQ(row[2], "");
    EXPECT_TRUE(script_.Calls().empty());
    EXPECT_TRUE(Logged("KVTOtpMonDoAction(): Health Check = [0]"));
    // The password is printed masked, and its real text appears nowhere in the output.
    EXPECT_TRUE(Logged("database_password = [*******]"));
    EXPECT_EQ(process_->Out().find("kvtpass"), std::string::npos);
}

TEST_F(OtpMon, AServerThatRefusesConnectionsIsRecordedAndRestarted)
{
    const RefusingPort server;
    Start(server.port());
    // A failed check runs the command twice, "stop" then "start". Waiting for two calls ensures
    // both have happened before stopping.
    ASSERT_TRUE(WaitUntil([&] { return script_.Calls().size() >= 2; }, 15));
    Stop();

    EXPECT_EQ(StatusRow()[0], "FAIL");
    EXPECT_EQ(StatusRow()[2], "Connect Fail");
    const auto calls = script_.Calls();
    EXPECT_EQ(calls[0], std::vector<std::string>{"stop"});
    EXPECT_EQ(calls[1], std::vector<std::string>{"start"});
    EXPECT_TRUE(Logged("KVTOtpMonDoAction(): Health Check = [-1]"));
    EXPECT_TRUE(Logged("KVTOtpMonDoAction(): OTP Server[127.0.0.1:" + std::to_string(server.port()) + "] is down"));
    EXPECT_TRUE(Logged("KVTOtpMonDoAction(): SUCCESS, [" + script_.path() + " stop]"));
}

// A failing answer is a "Send Fail"; commands the shell cannot run are
// reported and cost no pause.
TEST_F(OtpMon, ABadAnswerIsRecordedAndCommandsThatCannotRunAreReported)
{
    const Responder server("fail");
    const std::string missing = dir_ / "otp";
    Start(server.port(), "", missing);
    // 32512 is the system() status for a shell exit of 127, command not found (127 << 8).
    const std::string start_failed = "KVTOtpMonDoAction(): FAIL, retcode[32512], [" + missing + " start]";
    ASSERT_TRUE(WaitUntil([&] { return Logged(start_failed); }, 10));
    Stop();

    EXPECT_EQ(StatusRow()[0], "FAIL");
    EXPECT_EQ(StatusRow()[2], "Send Fail");
    EXPECT_TRUE(Logged("KVTOtpMonDoAction(): FAIL, retcode[32512], [" + missing + " stop]"));
    EXPECT_NE(process_->Err().find("system: "), std::string::npos);
}

// The database down at start: the status cannot be written, and is written
// again once the database takes the login.
TEST_F(OtpMon, TheStatusIsRecordedAgainOnceTheDatabaseIsBack)
{
    // Without the user, login fails at start. database_reconnect_time = 1 lets the recovery show
    // within the 10 s wait.
    RunAsRoot({"DROP USER IF EXISTS 'kvtlate'@'127.0.0.1'"});
    const Responder server("ok");
    Start(server.port(), "database_user = kvtlate\ndatabase_password = \"latepw-secret\"\ndatabase_reconnect_time = 1\n");
    ASSERT_TRUE(WaitUntil([&] { return Logged("KVTOtpMonDoAction(): Update aaad_db_config table error"); }, 10));
    RunAsRoot({"CREATE USER 'kvtlate'@'127.0.0.1' IDENTIFIED BY 'latepw-secret'",
               "GRANT ALL PRIVILEGES ON kvtdb.* TO 'kvtlate'@'127.0.0.1'"});
    EXPECT_TRUE(WaitUntil([&] { return !StatusRow().empty() && StatusRow()[0] == "SUCCESS"; }, 10));
    Stop();
    RunAsRoot({"DROP USER IF EXISTS 'kvtlate'@'127.0.0.1'"});
    // The password appears nowhere in the output, even after the failed and retried logins.
    EXPECT_EQ(process_->Out().find("latepw-secret"), std::string::npos);
}

} // namespace
