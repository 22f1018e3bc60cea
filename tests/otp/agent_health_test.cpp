// dotpHealth_v11 against the test responder: healthy, unhealthy in each way,
// and unreachable.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>

#include "dotp_agent_lib_v11.h"
#include "support/responder.h"

namespace {

using kvt::test::RefusingPort;
using kvt::test::Responder;

// The check is run twice to show that the first leaves the responder usable for another. A host
// given by name must work as well as a numeric address.
TEST(AgentHealth, HealthyResponderAnswersOk) {
  Responder responder("ok");
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", responder.port(), 3), DOTP_HEALTH_OK);
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", responder.port(), 3), DOTP_HEALTH_OK) << "a second pass";
  EXPECT_EQ(dotpHealth_v11("localhost", responder.port(), 3), DOTP_HEALTH_OK);
}

// The mode tells the responder how to misbehave, and timeout is the seconds handed to the check.
struct Unhealthy {
  const char *mode;
  int timeout;
};

void PrintTo(const Unhealthy &u, std::ostream *os) { *os << u.mode; }

class AgentHealthAnswers : public testing::TestWithParam<Unhealthy> {};

// Reached but not healthy: a wrong answer, a closed connection, or silence
// until the time-out.
TEST_P(AgentHealthAnswers, ReachedButNotHealthy) {
  // Elapsed time is measured, so that a check waiting past its own time-out fails the bound below.
  Responder responder(GetParam().mode);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", responder.port(), GetParam().timeout), DOTP_HEALTH_BAD_ANSWER);
  // The time-out bounds the call: it does not wait for the responder to give up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(GetParam().timeout + 5));
}

// Silent mode gets a one-second time-out, so that case waits only about a second before the check
// gives up.
INSTANTIATE_TEST_SUITE_P(Modes, AgentHealthAnswers,
                         testing::Values(Unhealthy{"fail", 3}, Unhealthy{"close", 3}, Unhealthy{"silent", 1}),
                         [](const auto &info) { return std::string(info.param.mode); });

TEST(AgentHealth, RefusedConnectionIsUnreachable) {
  RefusingPort refusing;
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", refusing.port(), 3), DOTP_HEALTH_UNREACHABLE);
}

// The port is kept after the responder is destroyed at the end of the block. The same port that
// was healthy must then be unreachable.
TEST(AgentHealth, ResponderThatStoppedIsUnreachable) {
  int port = 0;
  {
    Responder responder("ok");
    port = responder.port();
    ASSERT_EQ(dotpHealth_v11("127.0.0.1", port, 3), DOTP_HEALTH_OK);
  }
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", port, 3), DOTP_HEALTH_UNREACHABLE);
}

// Every invalid argument is reported as unreachable rather than as a bad answer. These are a null
// or empty host, port 0 or 65536 (outside 1..65535), and a time-out of 0 or below.
TEST(AgentHealth, BadArgumentsAreUnreachable) {
  Responder responder("ok");
  EXPECT_EQ(dotpHealth_v11(nullptr, responder.port(), 3), DOTP_HEALTH_UNREACHABLE);
  EXPECT_EQ(dotpHealth_v11("", responder.port(), 3), DOTP_HEALTH_UNREACHABLE);
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", 0, 3), DOTP_HEALTH_UNREACHABLE);
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", 65536, 3), DOTP_HEALTH_UNREACHABLE);
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", responder.port(), 0), DOTP_HEALTH_UNREACHABLE);
  EXPECT_EQ(dotpHealth_v11("127.0.0.1", responder.port(), -3), DOTP_HEALTH_UNREACHABLE);
}

}  // namespace
