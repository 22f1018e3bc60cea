// rad_eap_test on its own: its exit status for each way a login ends at the
// test FreeRADIUS and for command lines it refuses, and how it keeps the
// network block it hands to eapol_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "BaseTestSupport.h"
#include "eap_login.h"
#include "program_process.h"
#include "service_support.h"
#include "watchdog_fixture.h"

namespace {

using kvt::aaamontest::EapFault;
using kvt::aaamontest::EapLogin;
using kvt::aaamontest::EapOptions;
using kvt::aaamontest::ExpectHidden;
using kvt::aaamontest::kEapProgram;
using kvt::aaamontest::TestLogin;
using kvt::progtest::Outcome;
using kvt::svctest::Lines;
using kvt::svctest::ScopedEnv;
using kvt::test::ReadFile;
using kvt::test::WriteFile;

class RadEapTest : public ::testing::Test {
protected:
    // tmp_ exists before any run so the closing is_empty(tmp_) checks find it;
    // std::filesystem::is_empty throws on a missing path.
    void SetUp() override { std::filesystem::create_directories(tmp_); }

    // rad_eap_test with options, its private directories in tmp_.
    Outcome Run(const std::vector<std::string> &options, const char *timeout = "10")
    {
        // TMPDIR and KVT_EAP_TIMEOUT hold only while env lives, so each run sees its own timeout;
        // the no-answer cases pass 1 to keep the wait short.
        const ScopedEnv env({{"TMPDIR", tmp_}, {"KVT_EAP_TIMEOUT", timeout}});
        std::vector<std::string> argv = {kEapProgram};
        argv.insert(argv.end(), options.begin(), options.end());
        return kvt::progtest::RunProgram(argv, dir_, 30);
    }

    // Order matters: members initialize in declaration order, and dir_ is read from temp_ and tmp_
    // from dir_.
    kvt::test::TempDir temp_;
    const std::string dir_ = temp_.Path();
    const std::string tmp_ = dir_ + "/tmp";
};

struct StatusCase {
    const char *name;
    const char *method;
    EapFault fault;
    const char *option;  // an option to set (appended when absent), or nullptr
    const char *value;   // its value; nullptr removes the option
    const char *timeout;
    int status;
    const char *why;  // the line on standard error; "" for none
};

// Cases show as their names in test listings.
void PrintTo(const StatusCase &c, std::ostream *out)
{
    *out << c.name;
}

class RadEapStatus : public RadEapTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RadEapStatus, StatusTellsHowTheLoginEnded)
{
    const StatusCase &c = GetParam();
    const EapLogin login = TestLogin(c.method, c.fault);
    std::vector<std::string> options = EapOptions(login);
    if (c.option != nullptr) {
        // A null value erases the option and the value after it, so that option must already be in
        // the list; an absent option is appended with its value, and a present one gets the new
        // value. E.g. {"-S", nullptr} drops the secret for status 4, "secret missing"; {"-e",
        // "PEAPv0"} replaces the method.
        auto at = std::find(options.begin(), options.end(), c.option);
        if (c.value == nullptr) {
            options.erase(at, at + 2);
        } else if (at == options.end()) {
            options.insert(options.end(), {c.option, c.value});
        } else {
            at[1] = c.value;
        }
    }
    const Outcome outcome = Run(options, c.timeout);
    EXPECT_TRUE(outcome.end.exited);
    EXPECT_EQ(outcome.end.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    // An empty why demands an empty stderr; otherwise stderr must start with "rad_eap_test: " and
    // then why, rfind at 0 being a prefix test.
    if (*c.why == '\0') {
        EXPECT_EQ(outcome.err, "");
    } else {
        EXPECT_EQ(outcome.err.rfind(std::string("rad_eap_test: ") + c.why, 0), 0u) << outcome.err;
    }
    // Whatever the status, neither stream shows the secret or the password, and tmp_ is empty
    // again.
    ExpectHidden({outcome.out, outcome.err}, login);
    EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

// The table fixes the statuses: 0 accepted, 1 rejected, 2 no answer, 3 unsupported method, 4
// refused command line, 5 unreadable key file.
const StatusCase kStatuses[] = {
    {"PeapAccepted", "PEAP", EapFault::None, nullptr, nullptr, "10", 0, ""},
    {"TtlsAccepted", "TTLS", EapFault::None, nullptr, nullptr, "10", 0, ""},
    {"TlsAccepted", "TLS", EapFault::None, nullptr, nullptr, "10", 0, ""},
    {"ServerByHostName", "TTLS", EapFault::None, "-H", "localhost", "10", 0, ""},
    {"MethodNameWithSuffix", "PEAP", EapFault::None, "-e", "PEAPv0", "10", 0, ""},
    {"PeapRejected", "PEAP", EapFault::WrongPassword, nullptr, nullptr, "10", 1, "PEAP login rejected by 127.0.0.1:"},
    {"TtlsRejected", "TTLS", EapFault::WrongPassword, nullptr, nullptr, "10", 1, "TTLS login rejected by 127.0.0.1:"},
    {"TlsRejected", "TLS", EapFault::OtherUser, nullptr, nullptr, "10", 1, "TLS login rejected by 127.0.0.1:"},
    {"WrongSecret", "PEAP", EapFault::WrongSecret, nullptr, nullptr, "1", 2, "no answer from 127.0.0.1:"},
    {"ServerStopped", "TTLS", EapFault::ServerStopped, nullptr, nullptr, "1", 2, "no answer from 127.0.0.1:"},
    {"Leap", "PEAP", EapFault::None, "-e", "LEAP", "10", 3, "EAP method LEAP is not supported"},
    {"UnknownOption", "PEAP", EapFault::None, "-x", "1", "10", 4, "unknown option -x"},
    {"NoSecret", "PEAP", EapFault::None, "-S", nullptr, "10", 4, "secret missing"},
    {"PortOutOfRange", "PEAP", EapFault::None, "-P", "65536", "10", 4, "-P must be a port number"},
    {"KeyManagement", "PEAP", EapFault::None, "-m", "NONE", "10", 4, "-m must be WPA-EAP or IEEE8021X"},
    {"EnterpriseNotANumber", "PEAP", EapFault::None, "-n", "12a", "10", 4, "-n must be a number"},
    {"TlsWithoutKey", "TLS", EapFault::None, "-k", nullptr, "10", 4, "TLS needs -a, -j and -k"},
    {"TlsKeyMissing", "TLS", EapFault::None, "-k", "/nonexistent/key.pem", "10", 5, "cannot read /nonexistent/key.pem"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RadEapStatus, ::testing::ValuesIn(kStatuses),
                         [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

// Every byte of value as two lower-case hex digits.
std::string Hex(const std::string &value)
{
    // Each byte gives its high nibble (c >> 4) and then its low nibble (c & 15); unsigned char
    // keeps bytes above 127 from indexing negatively. E.g. a quote, 0x27, becomes "27" and a
    // newline "0a".
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : value) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// values holds pointers to EapLogin members, so one loop checks the PEAP and TTLS passwords as
// well as the TLS certificate and key paths.
struct BlockCase {
    const char *method;
    // Between the identity and the end: each key with the login's value in hex.
    std::vector<std::pair<std::string, std::string EapLogin::*>> values;
    const char *phase2;  // "" for none
};

void PrintTo(const BlockCase &c, std::ostream *out)
{
    *out << c.method;
}

class RadEapBlock : public RadEapTest, public ::testing::WithParamInterface<BlockCase> {};

// An eapol_test that keeps a copy of the network block it gets and how that
// file and its directory may be read, then reports success.
TEST_P(RadEapBlock, NetworkBlockIsOwnerOnlyHexAndRemoved)
{
    // A fake eapol_test, put first on PATH below: it takes the file after -c, records the octal
    // modes of that file and its directory, copies the file and prints SUCCESS, after which the
    // test expects status 0.
    const std::string bin = dir_ + "/bin";
    std::filesystem::create_directories(bin);
    WriteFile(bin + "/eapol_test", "#!/bin/sh\n"
                                   "while [ $# -gt 0 ]; do [ \"$1\" = -c ] && conf=$2; shift; done\n"
                                   "stat -c %a \"$conf\" \"$(dirname \"$conf\")\" > " + dir_ + "/modes\n"
                                   "cat \"$conf\" > " + dir_ + "/block\n"
                                   "echo SUCCESS\n");
    chmod((bin + "/eapol_test").c_str(), 0700);
    const EapLogin login = TestLogin(GetParam().method);
    Outcome outcome;
    {
        // The inner scope puts PATH back as soon as the run ends.
        const ScopedEnv path({{"PATH", bin + ":" + getenv("PATH")}});
        outcome = Run(EapOptions(login));
    }
    EXPECT_EQ(outcome.end.status, 0) << outcome.err;
    // 600 and 700: the block file and its directory are open to their owner alone.
    EXPECT_EQ(Lines(ReadFile(dir_ + "/modes")), (std::vector<std::string>{"600", "700"}));
    // Expected block: key_mgmt and eap in clear, identity and each method value hex-encoded, then
    // an optional quoted phase2 and the closing brace, each inner line tab-indented.
    std::vector<std::string> expected = {"network={", "\tkey_mgmt=WPA-EAP", "\teap=" + login.method,
                                         "\tidentity=" + Hex(login.user)};
    for (const auto &[key, value] : GetParam().values) {
        expected.push_back("\t" + key + "=" + Hex(login.*value));
    }
    if (*GetParam().phase2 != '\0') {
        expected.push_back(std::string("\tphase2=\"") + GetParam().phase2 + "\"");
    }
    expected.emplace_back("}");
    EXPECT_EQ(Lines(ReadFile(dir_ + "/block")), expected);
    EXPECT_TRUE(std::filesystem::is_empty(tmp_));
}

const BlockCase kBlocks[] = {
    {"TTLS", {{"password", &EapLogin::password}}, "auth=PAP"},
    {"PEAP", {{"password", &EapLogin::password}}, "auth=MSCHAPV2"},
    {"TLS",
     {{"ca_cert", &EapLogin::ca_cert}, {"client_cert", &EapLogin::user_cert}, {"private_key", &EapLogin::user_key}},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Methods, RadEapBlock, ::testing::ValuesIn(kBlocks),
                         [](const ::testing::TestParamInfo<BlockCase> &info) {
                             return std::string(info.param.method);
                         });

} // namespace
