// kvtaaamon's EAP probe for real: rad_eap_test logs in through eapol_test
// at the test FreeRADIUS with each method's test user, whose passwords hold
// quotes, backslashes, blanks and (TTLS) a newline.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "BaseTestSupport.h"
#include "eap_login.h"
#include "program_process.h"
#include "service_support.h"
#include "watchdog_fixture.h"

namespace {

using kvt::aaamontest::EapConfig;
using kvt::aaamontest::EapFault;
using kvt::aaamontest::EapLogin;
using kvt::aaamontest::ExpectHidden;
using kvt::aaamontest::kAlive;
using kvt::aaamontest::kRestart;
using kvt::aaamontest::kRetry2;
using kvt::aaamontest::kRetry3;
using kvt::aaamontest::LoopLines;
using kvt::aaamontest::TestLogin;
using kvt::aaamontest::Watchdog;
using kvt::progtest::CountOf;
using kvt::progtest::Process;
using kvt::progtest::WaitUntil;
using kvt::svctest::Lines;
using kvt::test::ReadFile;

class EapWatchdog : public Watchdog {
protected:
    // The watchdog probing with login (own: configuration lines that go
    // first); rad_eap_test makes its private directories in tmp_, where the
    // test sees that none is left.
    std::unique_ptr<Process> StartProbe(const EapLogin &login, std::map<std::string, std::string> env = {},
                                        const std::string &own = "")
    {
        WriteDictionary();
        std::filesystem::create_directories(tmp_);
        env["TMPDIR"] = tmp_;
        return Start(Config(own + EapConfig(login)), env);
    }

    // Neither the watchdog's output nor any file the run left (but the
    // configuration) shows the secret or the password; no private directory
    // of rad_eap_test is left.
    void ExpectNothingShown(const Process &child, const EapLogin &login) const
    {
        std::vector<std::string> texts = {child.Out(), child.Err()};
        for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_)) {
            if (entry.is_regular_file() && entry.path() != dir_ + "/kvtaaamon.cfg") {
                texts.push_back(ReadFile(entry.path()));
            }
        }
        ExpectHidden(texts, login);
        EXPECT_TRUE(std::filesystem::is_empty(tmp_));
    }

    const std::string tmp_ = dir_ + "/tmp";
};

class EapAlive : public EapWatchdog, public ::testing::WithParamInterface<const char *> {};

TEST_P(EapAlive, HealthyServerKeepsTheWatchdogQuiet)
{
    const EapLogin login = TestLogin(GetParam());
    auto child = StartProbe(login);
    EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), kAlive) >= 2; }, 20)) << child->Out() << child->Err();
    Stop(*child);
    EXPECT_EQ(CountOf(child->Out(), "Failed send radius auth packet"), 0) << child->Out();
    EXPECT_EQ(CountOf(child->Err(), "rad_eap_test:"), 0) << child->Err();
    EXPECT_FALSE(std::filesystem::exists(calls_));
    ExpectNothingShown(*child, login);
}

INSTANTIATE_TEST_SUITE_P(Methods, EapAlive, ::testing::Values("PEAP", "TTLS", "TLS"));

struct FaultCase {
    const char *name;
    const char *method;
    EapFault fault;
    const char *timeout;  // seconds rad_eap_test waits for an answer
    const char *why;      // rad_eap_test's line for each failed try
};

// A case shows as its name in test listings.
void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.name;
}

class EapFailing : public EapWatchdog, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EapFailing, ThreeFailedTriesRestartTheServer)
{
    const FaultCase &c = GetParam();
    const EapLogin login = TestLogin(c.method, c.fault);
    auto child = StartProbe(login, {{"KVT_EAP_TIMEOUT", c.timeout}});
    const std::string started = "KVTAaaMonDoServe(): SUCCESS, [" + Script("start") + "]";
    EXPECT_TRUE(WaitUntil([&] { return child->Out().find(started) != std::string::npos; }, 40))
        << child->Out() << child->Err();
    Stop(*child);
    const std::string out = child->Out();
    std::vector<std::string> loop = LoopLines(out);
    loop.resize(std::min<size_t>(loop.size(), 5));
    const std::vector<std::string> expected = {kRetry2, kRetry3, kRestart,
                                               "KVTAaaMonDoServe(): SUCCESS, [" + Script("stop") + "]", started};
    EXPECT_EQ(loop, expected) << out;
    EXPECT_EQ(CountOf(child->Err(), c.why), 3) << child->Err();
    const std::vector<std::string> calls = Lines(ReadFile(calls_));
    ASSERT_EQ(calls.size(), 2u) << ReadFile(calls_);
    EXPECT_EQ(calls[0].rfind("stop ", 0), 0u);
    EXPECT_EQ(calls[1].rfind("start ", 0), 0u);
    ExpectNothingShown(*child, login);
}

const FaultCase kFaults[] = {
    {"PeapWrongPassword", "PEAP", EapFault::WrongPassword, "10", "rad_eap_test: PEAP login rejected by 127.0.0.1:"},
    {"TtlsWrongPassword", "TTLS", EapFault::WrongPassword, "10", "rad_eap_test: TTLS login rejected by 127.0.0.1:"},
    {"TlsCertificateOfAnotherUser", "TLS", EapFault::OtherUser, "10", "rad_eap_test: TLS login rejected by 127.0.0.1:"},
    {"TlsWrongSecret", "TLS", EapFault::WrongSecret, "1", "rad_eap_test: no answer from 127.0.0.1:"},
    {"PeapServerStopped", "PEAP", EapFault::ServerStopped, "1", "rad_eap_test: no answer from 127.0.0.1:"},
};

INSTANTIATE_TEST_SUITE_P(Faults, EapFailing, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// text as one single-quoted shell word, as the watchdog writes its words.
std::string ShellWord(const std::string &text)
{
    std::string word = "'";
    for (const char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

struct NotTriedCase {
    const char *name;
    const char *method;
    const char *program;  // the script written as the test program; nullptr: none
    int mode;             // of that script
    bool key_missing;     // the TLS user key names no file
    std::vector<std::string> statuses;  // how the log may tell the end (a shell may report a signal itself)
};

void PrintTo(const NotTriedCase &c, std::ostream *out)
{
    *out << c.name;
}

class EapNotTried : public EapWatchdog, public ::testing::WithParamInterface<NotTriedCase> {};

// A test program that is missing, cannot run, dies by a signal or could not
// try the login says nothing of the server: an error line naming the
// command (secrets masked) and how it ended, and never a restart.
TEST_P(EapNotTried, IsAnErrorLineAndNeverARestart)
{
    const NotTriedCase &c = GetParam();
    EapLogin login = TestLogin(c.method);
    if (c.key_missing) {
        login.user_key = dir_ + "/no-such-key.pem";
    }
    std::string program = kvt::aaamontest::kEapProgram;
    std::string own;
    if (c.program != nullptr || c.mode != 0) {
        program = dir_ + "/probe-program";
        if (c.program != nullptr) {
            kvt::test::WriteFile(program, c.program);
            chmod(program.c_str(), static_cast<mode_t>(c.mode));
        }
        own = "rad_eap_test_prog = \"" + program + "\"\n";
    }
    auto child = StartProbe(login, {}, own);
    std::string shown = program;
    std::vector<std::string> options = kvt::aaamontest::EapOptions(login);
    for (size_t at = 0; at + 1 < options.size(); at += 2) {
        if (options[at] == "-S" || options[at] == "-p") {
            options[at + 1] = std::string(options[at + 1].size(), '*');
        }
        shown += " " + ShellWord(options[at]) + " " + ShellWord(options[at + 1]);
    }
    const std::string line = "KVTAaaMonDoServe(): EAP test command [" + shown + "] could not be tried (";
    EXPECT_TRUE(WaitUntil([&] { return CountOf(child->Out(), line) >= 2; }, 60)) << child->Out() << child->Err();
    Stop(*child);
    const std::string out = child->Out();
    for (const std::string &loop : LoopLines(out)) {
        ASSERT_EQ(loop.rfind(line, 0), 0u) << out;
        const std::string end = loop.substr(line.size());
        EXPECT_NE(std::find_if(c.statuses.begin(), c.statuses.end(),
                               [&](const std::string &status) { return end == status + "), not a failed try"; }),
                  c.statuses.end())
            << loop;
    }
    EXPECT_EQ(CountOf(out, "Failed send radius auth packet"), 0) << out;
    EXPECT_FALSE(std::filesystem::exists(calls_));
    ExpectNothingShown(*child, login);
}

const NotTriedCase kNotTried[] = {
    {"ProgramMissing", "PEAP", nullptr, 0700, false, {"exit status 127"}},
    {"ProgramNotExecutable", "TTLS", "#!/bin/sh\nexit 0\n", 0600, false, {"exit status 126"}},
    {"ProgramKilled", "PEAP", "#!/bin/sh\nkill -KILL $$\n", 0700, false, {"signal 9", "exit status 137"}},
    {"LoginCouldNotBeTried", "TLS", nullptr, 0, true, {"exit status 5"}},
};

INSTANTIATE_TEST_SUITE_P(Programs, EapNotTried, ::testing::ValuesIn(kNotTried),
                         [](const ::testing::TestParamInfo<NotTriedCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
