// kvtaaamon run in debug mode (-X) with an interval of one second: against
// the test FreeRADIUS (alive), a port nobody answers on (dead), and the
// rad_eap_test stand-in in its recording mode; command scripts record the
// stop, start and mail commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "BaseTestSupport.h"
#include "fake_radius.h"
#include "program_process.h"
#include "service_support.h"
#include "watchdog_fixture.h"

namespace {

using kvt::progtest::CountOf;
using kvt::progtest::WaitUntil;
using kvt::svctest::Lines;
using kvt::svctest::ServiceEnv;
using kvt::test::ReadFile;
using kvt::test::WriteFile;

using kvt::aaamontest::kAlive;
using kvt::aaamontest::kProgram;
using kvt::aaamontest::kRestart;
using kvt::aaamontest::kRetry2;
using kvt::aaamontest::kRetry3;
using kvt::aaamontest::LoopLines;
using kvt::aaamontest::Watchdog;

// The user and password are sent in the PAP probe. The name labels the case in failure traces.
struct AliveCase {
    const char *name;
    const char *user;
    const char *password;
};

TEST_F(Watchdog, PapServerThatAnswersIsNeverRestarted)
{
    WriteDictionary();
    // An accept and a reject both show a living server.
    const AliveCase cases[] = {{"accept", "testuser", "testpass"}, {"reject", "testuser", "wrong-pass-x"}};
    for (const AliveCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string config = Config("server = " + ServiceEnv("KVT_RADIUS_HOST") + "\nport = " +
                                          ServiceEnv("KVT_RADIUS_PORT") + "\nshared_secret = " +
                                          ServiceEnv("KVT_RADIUS_SECRET") + "\nusername = " + c.user +
                                          "\npassword = " + c.password + "\n");
        auto child = Start(config);
        // Two alive lines mean at least two one-second passes ran, not just one lucky probe.
        EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), kAlive) >= 2; }, 20)) << child->Out();
        Stop(*child);
        const std::string out = child->Out();
        EXPECT_EQ(CountOf(out, "Failed send radius auth packet"), 0) << out;
        // No script ran, so none ever created the calls record.
        EXPECT_FALSE(std::filesystem::exists(calls_));
        // Secrets show as one asterisk per character, nowhere in clear.
        EXPECT_NE(out.find("\nshared_secret[" + std::string(ServiceEnv("KVT_RADIUS_SECRET").size(), '*') + "]\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\npassword[" + std::string(strlen(c.password), '*') + "]\n"), std::string::npos);
        // The clear secret and password must appear nowhere in the output, including the lines
        // that echo the configuration.
        EXPECT_EQ(CountOf(out, ServiceEnv("KVT_RADIUS_SECRET")), 0);
        EXPECT_EQ(CountOf(out, c.password), 0);
    }
}

// A peer at the server's address and port that only forges answers (the
// request sent back, another identifier, another secret, a wrong
// Message-Authenticator, bytes that are no packet) is no living server; one
// that forges and then answers rightly is. The wait after a send is long:
// each try ends on an event (the forger's answer from another port once the
// watchdog has dropped every forgery, or the right answer), never on time.
TEST_F(Watchdog, ForgedAnswersNeverShowTheServerAlive)
{
    WriteDictionary();
    const std::string secret = "forged-test-secret";
    // What the watchdog logs for each forgery, in the order they are sent.
    const std::vector<std::string> dropped = {
        "[Shutsendpacket] packet of code 1 is no answer, ignored",
        "[Shutsendpacket] answer to identifier ",
        "[Shutsendpacket] couldn't receive the packet",
    };
    {
        // Each block gets its own peer and child, and the forger is destroyed before the second
        // server binds a port.
        kvt::radtest::FakeRadius forger(kvt::radtest::Answer::Forgeries, secret);
        const std::string config = Config("server = 127.0.0.1\nport = " + std::to_string(forger.port()) +
                                          "\nshared_secret = " + secret +
                                          "\nradius_retries = 1\nradius_timeout = 600000\n");
        auto child = Start(config);
        // Each try is released only after every forgery line has been logged at least tries times.
        // AnswerFromOtherPort then ends that try, so the three tries advance one at a time until
        // the restart.
        for (int tries = 1; tries <= 3; ++tries) {
            EXPECT_TRUE(WaitUntil(
                [&] {
                    const std::string out = child->Out();
                    return std::all_of(dropped.begin(), dropped.end(),
                                       [&](const std::string &line) { return CountOf(out, line) >= tries; });
                },
                60))
                << child->Out();
            forger.AnswerFromOtherPort();
        }
        EXPECT_TRUE(WaitUntil([&] { return child->Out().find(kRestart) != std::string::npos; }, 60)) << child->Out();
        Stop(*child);
        const std::string out = child->Out();
        EXPECT_EQ(CountOf(out, kAlive), 0) << out;
        // Counting only the text before the restart line keeps the passes after the restart from
        // adding to the totals.
        const std::string before_restart = out.substr(0, out.find(kRestart));
        for (const std::string &line : dropped) {
            EXPECT_EQ(CountOf(before_restart, line), 3) << line << "\n" << out;
        }
        // One response per try is expected: the answer from the other port.
        EXPECT_EQ(CountOf(before_restart, "got response from host"), 3) << out;
    }
    {
        kvt::radtest::FakeRadius server(kvt::radtest::Answer::ForgeriesThenGood, secret);
        const std::string config = Config("server = 127.0.0.1\nport = " + std::to_string(server.port()) +
                                          "\nshared_secret = " + secret +
                                          "\nradius_retries = 1\nradius_timeout = 600000\n");
        auto child = Start(config);
        EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), kAlive) >= 2; }, 60)) << child->Out();
        Stop(*child);
        // No second-try line means the first try counted as alive, even though forgeries came
        // before the right answer.
        EXPECT_EQ(child->Out().find(kRetry2), std::string::npos) << child->Out();
    }
}

TEST_F(Watchdog, PapServerThatIsDownIsRestartedAndMailed)
{
    WriteDictionary();
    // Nothing answers on this port, so every probe goes unanswered.
    const int port = kvt::radtest::UnusedUdpPort();
    const std::string config = Config("server = 127.0.0.1\nport = " + std::to_string(port) +
                                      "\nradius_retries = 2\nradius_timeout = 100\nemail_file = \"" +
                                      Script("mail") + "\"\n");
    auto child = Start(config);
    EXPECT_TRUE(WaitUntil([&] { return CountOf(ReadFile(calls_), "mail restart") >= 1; }, 40)) << child->Out();
    // The mail script's success line is logged only after the script has returned, so its record
    // is complete before Stop.
    EXPECT_TRUE(WaitUntil([&] { return child->Out().find("SUCCESS, [" + Script("mail")) != std::string::npos; }, 5));
    Stop(*child);
    const std::string out = child->Out();
    const std::vector<std::string> expected = {
        kRetry2,
        kRetry3,
        kRestart,
        "KVTAaaMonDoServe(): SUCCESS, [" + Script("stop") + "]",
        "KVTAaaMonDoServe(): SUCCESS, [" + Script("start") + "]",
        "KVTAaaMonDoServe(): SUCCESS, [" + Script("mail") + "]",
    };
    std::vector<std::string> loop = LoopLines(out);
    // The watchdog keeps looping after the restart, so only the first lines are compared. A
    // shorter log compares unequal.
    loop.resize(std::min(loop.size(), expected.size()));
    EXPECT_EQ(loop, expected) << out;
    // Each failed try is one probe that got no answer.
    const size_t restart_at = out.find(kRestart);
    // With radius_retries = 2, three unanswered probes are expected before the restart line.
    EXPECT_EQ(CountOf(out.substr(0, restart_at), "[Shutsendpacket] no response from server"), 3) << out;

    // Stop, then start after the 3-second pause, then the mail with its text.
    const std::vector<std::string> calls = Lines(ReadFile(calls_));
    // Four lines are needed: stop, start, the mail line, and the first line of the mail text that
    // the script appended with cat.
    ASSERT_GE(calls.size(), 4u) << ReadFile(calls_);
    EXPECT_EQ(calls[0].rfind("stop ", 0), 0u);
    EXPECT_EQ(calls[1].rfind("start ", 0), 0u);
    EXPECT_EQ(calls[2].rfind("mail restart ", 0), 0u);
    EXPECT_EQ(calls[3], "AAAD server will be restart by AAAMON");
    // Each command line ends with the date +%s.%N stamp, such as 1700000000.123456789, so the last
    // word parses as seconds with a fraction.
    const double stopped = std::stod(calls[0].substr(calls[0].rfind(' ') + 1));
    const double started = std::stod(calls[1].substr(calls[1].rfind(' ') + 1));
    const double mailed = std::stod(calls[2].substr(calls[2].rfind(' ') + 1));
    // Both gaps of at least 2.9 seconds check the pause of about three seconds after stop and
    // after start.
    EXPECT_GE(started - stopped, 2.9);
    EXPECT_GE(mailed - started, 2.9);
}

TEST_F(Watchdog, EapProbeRunsTheTestProgramWithQuotedWords)
{
    WriteDictionary();
    // The secret and password carry shell quotes, $(), backticks, spaces and a semicolon. Matching
    // the recorded argv word for word shows that each one reached the program as a single
    // argument, unchanged.
    const std::string secret = "it's a $(secret) `x`";
    const std::string password = "pass word;rm -rf /tmp/x";
    struct EapCase {
        const char *method;
        bool certificates;
    };
    for (const EapCase &c : {EapCase{"TLS", true}, EapCase{"TTLS", false}, EapCase{"LEAP", false}}) {
        SCOPED_TRACE(c.method);
        // Removing the record gives each method fresh runs, so runs[0] belongs to this case.
        std::filesystem::remove(dir_ + "/eap.record");
        const std::string config = Config(std::string("auth_method = ") + c.method +
                                          "\nserver = \"aaa.example.net\"\nport = 18120\nshared_secret = \"" +
                                          "it's a $(secret) `x`" + "\"\nusername = \"probe user\"\npassword = \"" +
                                          password + "\"\niana_code = 4242\n");
        // KVT_EAP_STATUS 0 makes the probe succeed, so one alive line is enough to end the wait.
        auto child = Start(config, {{"KVT_EAP_STATUS", "0"}});
        EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), kAlive) >= 1; }, 20)) << child->Out();
        Stop(*child);
        const auto runs = EapRuns();
        ASSERT_GE(runs.size(), 1u);
        std::vector<std::string> expected = {"-H", "aaa.example.net", "-P", "18120", "-S", secret, "-u", "probe user",
                                             "-p", password, "-e", c.method, "-m", "WPA-EAP", "-n", "4242"};
        if (c.certificates) {
            for (const char *arg : {"-a", "/etc/ssl/cacert.pem", "-j", "/etc/ssl/radius-cert.pem", "-k",
                                    "/etc/ssl/radius-key.pem"}) {
                expected.emplace_back(arg);
            }
            // The base list has 16 words, at indices 0 to 15. The six appended words take indices
            // 16 to 21, so 17, 19 and 21 are the three file paths. Each becomes dir_ +
            // "/etc/ssl/...", which puts it under the install path.
            for (size_t at : {17u, 19u, 21u}) {
                expected[at] = dir_ + expected[at];
            }
        }
        EXPECT_EQ(runs[0], expected);
        const std::string out = child->Out();
        EXPECT_EQ(CountOf(out, "it's a $(secret)"), 0) << out;
        EXPECT_EQ(CountOf(out, password), 0) << out;
    }
}

TEST_F(Watchdog, EapProbeThatAnswersTheSecondTryIsAlive)
{
    WriteDictionary();
    // The first try fails and the second succeeds. The expected lines are retry 2 and then alive,
    // and later passes must stay alive.
    WriteFile(dir_ + "/statuses", "1\n0\n");
    auto child = Start(Config("auth_method = PEAP\n"),
                       {{"KVT_EAP_STATUS_FILE", dir_ + "/statuses"}, {"KVT_EAP_STATUS", "0"}});
    EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), kAlive) >= 2; }, 20)) << child->Out();
    Stop(*child);
    const std::vector<std::string> loop = LoopLines(child->Out());
    ASSERT_GE(loop.size(), 3u);
    EXPECT_EQ(loop[0], kRetry2);
    EXPECT_EQ(loop[1], kAlive);
    EXPECT_EQ(loop[2], kAlive);
    EXPECT_FALSE(std::filesystem::exists(calls_));
}

// Failed tries count, a try the test program could not make (its status 5)
// does not: it ends that pass, and the next pass counts from one again.
TEST_F(Watchdog, EapTryThatCouldNotBeMadeIsNotCounted)
{
    WriteDictionary();
    // Trace of the statuses: tries 1 and 2 fail, giving retry 2 and retry 3. The third try exits
    // with 5, which is logged as not tried and ends the pass. The next pass fails three times,
    // giving retry 2, retry 3 and restart. That is six runs before stop and start.
    WriteFile(dir_ + "/statuses", "1\n1\n5\n1\n1\n1\n");
    auto child = Start(Config("auth_method = PEAP\nshared_secret = probe-secret\nusername = probe\n"
                              "password = probe-pass\niana_code = 4242\n"),
                       {{"KVT_EAP_STATUS_FILE", dir_ + "/statuses"}, {"KVT_EAP_STATUS", "0"}});
    const std::string started = "KVTAaaMonDoServe(): SUCCESS, [" + Script("start") + "]";
    EXPECT_TRUE(WaitUntil([&] { return child->Out().find(started) != std::string::npos; }, 60)) << child->Out();
    Stop(*child);
    std::vector<std::string> loop = LoopLines(child->Out());
    loop.resize(std::min<size_t>(loop.size(), 8));
    const std::string not_tried = "KVTAaaMonDoServe(): EAP test command [" + kvt::aaamontest::kEapProgram +
                                  " '-H' '127.0.0.1' '-P' '1812' '-S' '************' '-u' 'probe' '-p' '**********' "
                                  "'-e' 'PEAP' '-m' 'WPA-EAP' '-n' '4242'] could not be tried (exit status 5), not a failed try";
    const std::vector<std::string> expected = {kRetry2, kRetry3, not_tried, kRetry2, kRetry3, kRestart,
                                               "KVTAaaMonDoServe(): SUCCESS, [" + Script("stop") + "]", started};
    EXPECT_EQ(loop, expected) << child->Out();
    EXPECT_GE(EapRuns().size(), 6u);
}

TEST_F(Watchdog, EapProbeThatFailsRestartsWithoutMailWhenNoneIsSet)
{
    WriteDictionary();
    // This path is never created, so the start command cannot run.
    const std::string missing = dir_ + "/no-such-start-script";
    const std::string config = Config("auth_method = TTLS\nradius_startup_script = \"" + missing + "\"\n");
    auto child = Start(config, {{"KVT_EAP_STATUS", "1"}});
    // 32512 is 127 << 8, the wait status system() returns when the shell exits with 127 because it
    // cannot find the command.
    const std::string failed = "KVTAaaMonDoServe(): FAIL, retcode[32512], [" + missing + "]";
    EXPECT_TRUE(WaitUntil([&] { return child->Out().find(failed) != std::string::npos; }, 30)) << child->Out();
    // The start command that cannot run takes no pause: the next pass follows.
    EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), kRetry2) >= 2; }, 10)) << child->Out();
    Stop(*child);
    const std::string out = child->Out();
    std::vector<std::string> loop = LoopLines(out);
    // resize pads a shorter list with empty strings, so a log with fewer than five loop lines
    // fails the comparison.
    loop.resize(5);
    const std::vector<std::string> expected = {kRetry2, kRetry3, kRestart,
                                               "KVTAaaMonDoServe(): SUCCESS, [" + Script("stop") + "]", failed};
    EXPECT_EQ(loop, expected) << out;
    EXPECT_NE(child->Err().find("system"), std::string::npos);
    EXPECT_GE(EapRuns().size(), 3u);
    // Every stop line in the record must match one logged success, including any made in later
    // passes.
    EXPECT_EQ(CountOf(ReadFile(calls_), "stop"), CountOf(out, "SUCCESS, [" + Script("stop") + "]"));
    // No email_file is configured, so neither the mail script nor the mail file may appear.
    EXPECT_EQ(CountOf(ReadFile(calls_), "mail"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/mail.txt"));
}

TEST_F(Watchdog, MethodNotRecognisedNeverProbes)
{
    WriteDictionary();
    // The test expects lowercase "pap" to be reported as unknown, so no probe method is chosen.
    auto child = Start(Config("auth_method = pap\n"));
    const std::string unknown = "KVTAaaMonDoServe(): Unknown auth_method[pap]";
    // Two copies show the message repeats every pass rather than stopping the loop.
    EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), unknown) >= 2; }, 20)) << child->Out();
    Stop(*child);
    // Every loop line must be the unknown-method message, so no retry, restart or alive line may
    // appear.
    for (const std::string &line : LoopLines(child->Out())) {
        EXPECT_EQ(line, unknown);
    }
    EXPECT_FALSE(std::filesystem::exists(calls_));
}

TEST_F(Watchdog, MissingDictionaryMeansNoProbeAtAll)
{
    // The dictionary is left unwritten on purpose, so initialising the RADIUS dictionary fails on
    // every pass.
    auto child = Start(Config("auth_method = TTLS\n"));  // no etc/dictionary
    const std::string error = "KVTAaaMonDoServe(): KVTRadSlibDictInitial error";
    EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), error) >= 2; }, 20)) << child->Out();
    Stop(*child);
    // An empty list shows that the EAP program never ran.
    EXPECT_TRUE(EapRuns().empty());
    EXPECT_EQ(CountOf(child->Out(), kAlive), 0);
}

struct StartCase {
    const char *name;
    std::vector<std::string> args;  // after the program
    // own_config is passed to Config, which writes kvtaaamon.cfg in dir_, the same file
    // config_path names. Only the key under test is bad, and the fixture's defaults fill in the
    // rest.
    std::string own_config;         // "" with args naming no file
    int status;
    const char *in_out;             // text expected on standard output
    const char *in_err;             // text expected on standard error
};

TEST_F(Watchdog, StartUpRefusals)
{
    const std::string config_path = dir_ + "/kvtaaamon.cfg";
    const StartCase cases[] = {
        {"unknown option", {"-q"}, "", 0, "\nAAAMON : Check AAAD Server Process\n\t\t-f  : config file name\n\t\t-X  : debug mode\n", ""},
        {"-f without value", {"-f"}, "", 0, "AAAMON : Check AAAD Server Process", ""},
        {"missing file", {"-X", "-f", dir_ + "/none.cfg"}, "", 1, "", "\nCan't read config file["},
        {"empty secret", {"-X", "-f", config_path}, "shared_secret = \"\"\n", 1, "", "shared_secret must not be empty"},
        {"port out of range", {"-X", "-f", config_path}, "port = 70000\n", 1, "", "port[70000]"},
        {"no sends", {"-X", "-f", config_path}, "radius_retries = 0\n", 1, "", "radius_retries[0]"},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty own_config writes no file, for cases whose arguments never name config_path.
        if (!c.own_config.empty()) {
            Config(c.own_config);
        }
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The run is limited to 10 seconds, so a program that starts serving instead of refusing
        // still ends the test.
        const auto outcome = kvt::progtest::RunProgram(argv, dir_, 10);
        EXPECT_TRUE(outcome.end.exited);
        EXPECT_EQ(outcome.end.status, c.status);
        EXPECT_NE(outcome.out.find(c.in_out), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.err.find(c.in_err), std::string::npos) << outcome.err;
    }
}

} // namespace
