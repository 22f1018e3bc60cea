// The watchdog's RADIUS test client against the real test FreeRADIUS, and
// against a small fake peer for what a real server does not do (answer from
// another port, sign with another secret, stay silent).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "KVTAaaMonShut.h"
#include "KVTBaseErrLog.h"
#include "BaseTestSupport.h"
#include "KVTRadSlib.h"
#include "fake_radius.h"
#include "program_process.h"
#include "service_support.h"

namespace {

using kvt::progtest::CountOf;
using kvt::svctest::ServiceEnv;
using kvt::radtest::Answer;
using kvt::radtest::FakeRadius;

constexpr const char *kSecret = "s3cr'et word";  // quote and blank: never shown anywhere

class RadiusClient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dictionary_ = KVTRadSlibDictInitial(ServiceEnv("KVT_RADIUS_DICT_DIR").c_str(), "dictionary");
    }
    void SetUp() override
    {
        ASSERT_EQ(dictionary_, 0) << KVTRadSlibLogStrError();
        retries = 5;
        timeout = 3.0f;
    }
    std::string Log() const { return log_.Content(); }
    void ClearLog() const { std::filesystem::remove(dir_ / "client.log"); }

    // Probes peer while another thread waits until the log shows every line
    // of dropped and then has peer answer from another port, which ends the
    // wait at once: the timeout only bounds a failing test.
    int ProbeUntilDropped(FakeRadius &peer, const std::vector<std::string> &dropped)
    {
        std::thread ender([&] {
            kvt::progtest::WaitUntil(
                [&] {
                    const std::string log = Log();
                    return std::all_of(dropped.begin(), dropped.end(),
                                       [&](const std::string &line) { return log.find(line) != std::string::npos; });
                },
                60);
            peer.AnswerFromOtherPort();
        });
        retries = 1;
        timeout = 120.0f;
        const int result = Shutchkauthmon("127.0.0.1", peer.port(), kSecret, "radius", "vob5ekri", "000000000000");
        ender.join();
        return result;
    }

    kvt::test::TempDir dir_;
    kvt::test::LogToFile log_{dir_ / "client.log", KVT_BASE_ERR_LOG_LEVEL_DEBUG};
    static inline int dictionary_ = -1;
};

struct RealCase {
    const char *name;
    const char *user;
    const char *password;
    const char *station;
    bool right_secret;
    int expected;
};

// Any verified answer shows the server alive; only an accept answers 1.
const RealCase kRealCases[] = {
    {"accept", "testuser", "testpass", "000000000000", true, 1},
    {"reject is alive", "testuser", "wrong", "000000000000", true, 0},
    {"unknown user is alive", "radius", "vob5ekri", "000000000000", true, 0},
    {"station id sent", "bob", "bobpass", "02-00-00-00-00-01", true, 1},
    {"other station rejected", "bob", "bobpass", "02-00-00-00-00-99", true, 0},
    {"wrong secret: no valid answer", "testuser", "testpass", "000000000000", false, -1},
};

TEST_F(RadiusClient, AgainstTheRealServer)
{
    const std::string host = ServiceEnv("KVT_RADIUS_HOST");
    const int port = atoi(ServiceEnv("KVT_RADIUS_PORT").c_str());
    const std::string secret = ServiceEnv("KVT_RADIUS_SECRET");
    for (const RealCase &c : kRealCases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        const std::string used = c.right_secret ? secret : "not-" + secret;
        // An answer that does not verify is waited past, so with the wrong
        // secret the one send waits its whole time: long enough for the
        // server's answer on a loaded machine.
        retries = c.right_secret ? 5 : 1;
        timeout = c.right_secret ? 30.0f : 5.0f;
        EXPECT_EQ(Shutchkauthmon(host.c_str(), port, used.c_str(), c.user, c.password, c.station), c.expected);
        if (c.expected < 0) {
            // The library's reason for refusing the answer is logged.
            EXPECT_NE(Log().find("Response Authenticator"), std::string::npos) << Log();
        } else {
            EXPECT_EQ(Log(), "");
        }
        EXPECT_EQ(CountOf(Log(), used), 0);
        EXPECT_EQ(CountOf(Log(), c.password), 0);
    }
}

TEST_F(RadiusClient, NoServerGivesUpAfterTheRetries)
{
    FakeRadius silent(Answer::Silent, kSecret);
    retries = 3;
    timeout = 0.2f;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Shutchkauthmon("127.0.0.1", silent.port(), kSecret, "radius", "vob5ekri", "000000000000"), -1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 0.55);
    EXPECT_TRUE(kvt::progtest::WaitUntil([&] { return silent.Requests().size() >= 3; }, 30));
    const auto requests = silent.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The same datagram on every send: same identifier and authenticator.
    EXPECT_EQ(requests[1], requests[0]);
    EXPECT_EQ(requests[2], requests[0]);
    EXPECT_NE(Log().find("[Shutsendpacket] no response from server"), std::string::npos) << Log();
}

TEST_F(RadiusClient, RequestOnTheWire)
{
    FakeRadius peer(Answer::Challenge, kSecret);
    const std::string password = "a-password-of-20-chr";  // two hidden blocks
    // A challenge verifies: the server is alive, but it is no accept.
    EXPECT_EQ(Shutchkauthmon("127.0.0.1", peer.port(), kSecret, "probe-user", password.c_str(), "0A-0B-0C"), 0);
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string &wire = requests[0];
    EXPECT_EQ(wire[0], 1);  // Access-Request
    EXPECT_EQ(static_cast<unsigned char>(wire[1]), static_cast<unsigned>((getpid() % 256 + 1) % 256));
    const auto attributes = kvt::radtest::Attributes(wire);
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0], std::make_pair(1, std::string("probe-user")));
    EXPECT_EQ(attributes[1].first, 2);
    EXPECT_EQ(attributes[1].second.size(), 32u);
    EXPECT_EQ(kvt::radtest::RevealPassword(attributes[1].second, kSecret, wire.substr(4, 16)), password);
    EXPECT_EQ(attributes[2], std::make_pair(31, std::string("0A-0B-0C")));
    EXPECT_EQ(Log(), "");
}

TEST_F(RadiusClient, AnswerFromAnotherPortIsAFailedTryAtOnce)
{
    FakeRadius peer(Answer::FromOtherPort, kSecret);
    retries = 5;
    timeout = 1.0f;
    EXPECT_EQ(Shutchkauthmon("127.0.0.1", peer.port(), kSecret, "radius", "vob5ekri", "000000000000"), -1);
    EXPECT_EQ(peer.Requests().size(), 1u);
    const std::string expected =
        "[Shutsendpacket] Send request to host 127.0.0.1:" + std::to_string(peer.port()) + ", got response from host 127.0.0.1:";
    EXPECT_NE(Log().find(expected), std::string::npos) << Log();
}

TEST_F(RadiusClient, AnswerSignedWithAnotherSecretIsNoAnswer)
{
    FakeRadius peer(Answer::WrongAuthenticator, kSecret);
    EXPECT_EQ(ProbeUntilDropped(peer, {"Response Authenticator"}), -1);
    EXPECT_EQ(peer.Requests().size(), 1u);
    EXPECT_NE(Log().find("Response Authenticator"), std::string::npos) << Log();
    EXPECT_NE(Log().find("got response from host"), std::string::npos) << "the wait went on past it\n" << Log();
    EXPECT_EQ(CountOf(Log(), kSecret), 0);
}

// Only an Access-Accept, -Reject or -Challenge to this request, signed with
// the secret, shows the server alive: the request sent back, an answer to
// another identifier, a wrong authenticator or Message-Authenticator, and
// bytes that are no packet are each dropped, and a good answer after them
// still counts.
TEST_F(RadiusClient, ForgedAnswersAreNoAnswer)
{
    const std::vector<std::string> dropped = {"[Shutsendpacket] packet of code 1 is no answer, ignored",
                                              "[Shutsendpacket] answer to identifier", "Response Authenticator",
                                              "Message-Authenticator", "[Shutsendpacket] couldn't receive the packet"};
    {
        FakeRadius forger(Answer::Forgeries, kSecret);
        EXPECT_EQ(ProbeUntilDropped(forger, dropped), -1);
        EXPECT_EQ(forger.Requests().size(), 1u);
    }
    const std::string log = Log();
    for (const std::string &line : dropped) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // Only the answer from elsewhere ended the wait.
    EXPECT_NE(log.find("got response from host"), std::string::npos) << log;
    EXPECT_EQ(log.find("no response from server"), std::string::npos) << log;
    ClearLog();
    // The right answer ends the wait as soon as it comes.
    retries = 1;
    timeout = 120.0f;
    FakeRadius server(Answer::ForgeriesThenGood, kSecret);
    EXPECT_EQ(Shutchkauthmon("127.0.0.1", server.port(), kSecret, "radius", "vob5ekri", "000000000000"), 0)
        << "the signed Access-Reject after the forgeries" << Log();
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Log().find("no response from server"), std::string::npos) << Log();
    EXPECT_EQ(CountOf(Log(), kSecret), 0);
}

TEST_F(RadiusClient, HostThatDoesNotResolve)
{
    EXPECT_EQ(Shutchkauthmon("no.such.host.invalid", 1812, kSecret, "radius", "vob5ekri", "000000000000"), -1);
    EXPECT_NE(Log().find("[Shutchkauthmon] Failed to find IP address for host no.such.host.invalid"),
              std::string::npos)
        << Log();
}

TEST_F(RadiusClient, MissingValuesSendNothing)
{
    FakeRadius peer(Answer::Challenge, kSecret);
    const char *host = "127.0.0.1";
    const int port = peer.port();
    EXPECT_EQ(Shutchkauthmon(nullptr, port, kSecret, "u", "p", "c"), -1);
    EXPECT_EQ(Shutchkauthmon(host, port, nullptr, "u", "p", "c"), -1);
    EXPECT_EQ(Shutchkauthmon(host, port, kSecret, nullptr, "p", "c"), -1);
    EXPECT_EQ(Shutchkauthmon(host, port, kSecret, "u", nullptr, "c"), -1);
    EXPECT_EQ(Shutchkauthmon(host, port, kSecret, "u", "p", nullptr), -1);
    // A whole probe after them: its answer comes after the peer took every
    // datagram sent before it, so its request is the only one there.
    EXPECT_EQ(Shutchkauthmon(host, port, kSecret, "u", "p", "c"), 0);
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(kvt::radtest::Attributes(requests[0])[2], std::make_pair(31, std::string("c")));
    EXPECT_EQ(Log(), "");
}

TEST_F(RadiusClient, ServicePortLookup)
{
    EXPECT_EQ(Shutgetport("radius"), 1812);  // Debian's /etc/services
    EXPECT_EQ(Shutgetport("no-such-service-here"), 0);
}

TEST_F(RadiusClient, UnknownAttributeIsLoggedAndLeftOut)
{
    VALUE_PAIR *list = nullptr;
    Shutaddattr(&list, "Kvt-Unknown-Attribute", "x");
    EXPECT_EQ(list, nullptr);
    EXPECT_NE(Log().find("[Shutaddattr] add_attr failed to create attribute Kvt-Unknown-Attribute"), std::string::npos)
        << Log();
    Shutaddattr(&list, "User-Name", "someone");
    EXPECT_NE(KVTRadSlibValuePairFindStr(list, "User-Name"), nullptr);
    KVTRadSlibValuePairFree(&list);
}

} // namespace
