// The watch-dog listener and the peer check. The listener cannot be stopped
// from outside, so every test that starts one runs in a child process and
// reports through its exit status and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "ConfTestSupport.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseIpAddr.h"
#include "KVTBaseWatchDog.h"

using kvt::test::HasMessage;
using kvt::test::LogToFile;
using kvt::test::RunInChild;
using kvt::test::TempDir;

namespace {

// In a child: prints what failed and ends the body with status 1.
#define CHILD_CHECK(condition)                                                   \
    do {                                                                         \
        if (!(condition)) {                                                      \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                            \
        }                                                                        \
    } while (0)

// Waits until the listener has written its bound port, or 20 seconds.
int AwaitPort(const int *port)
{
    // 2000 polls 10 ms apart give the 20-second limit; the acquire load pairs with the listener
    // thread's write of the port.
    for (int i = 0; i < 2000; ++i) {
        const int value = __atomic_load_n(port, __ATOMIC_ACQUIRE);
        if (value != 0) {
            return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Waits until the listener is known to have ended, or 20 seconds.
bool AwaitEnd()
{
    // Polls the library's run flag, which the listener clears when it ends.
    for (int i = 0; i < 2000 && __atomic_load_n(&KVTBaseWatchDogIsRun, __ATOMIC_ACQUIRE) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return __atomic_load_n(&KVTBaseWatchDogIsRun, __ATOMIC_ACQUIRE) == 0;
}

// Connects and closes; true when the connection was accepted.
bool Knock(int port)
{
    // A refused connection yields a negative descriptor.
    const int fd = KVTBaseIpAddrTcpConnect("127.0.0.1", port);
    if (fd < 0) {
        return false;
    }
    KVTBaseIpAddrSocketClose(fd);
    return true;
}

// The listening socket of the listener thread, found by its port.
int ListeningSocketOn(int port)
{
    // Scans descriptors 3 to 1023 for an IPv4 socket bound to the port with SO_ACCEPTCONN set, the
    // listener's own socket, so a test can break it from outside; -1 when none is found.
    for (int fd = 3; fd < 1024; ++fd) {
        struct sockaddr_in address {};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flagLength = sizeof listening;
        if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) == 0 && listening != 0) {
            return fd;
        }
    }
    return -1;
}

// The directory and log of a configuration test serve here too.
using WatchDog = kvt::test::ConfTest;

TEST_F(WatchDog, AcceptsAndClosesAndRunsOnce)
{
    EXPECT_EQ(RunInChild([] {
                  // Static because the listener thread keeps the pointer and writes the bound port
                  // after DoServer returns; starting at 0, it receives whatever port the listener
                  // got.
                  static int port = 0;
                  pthread_t tid = 0;
                  CHILD_CHECK(KVTBaseWatchDogDoServer(&tid, &port) == 0);
                  CHILD_CHECK(KVTBaseWatchDogIsRun == 1);
                  const int bound = AwaitPort(&port);
                  CHILD_CHECK(bound > 0);
                  // A peer learns the listener is alive by connecting.
                  const int fd = KVTBaseIpAddrTcpConnect("127.0.0.1", bound);
                  CHILD_CHECK(fd >= 0);
                  char byte = 0;
                  // recv returning 0 means the listener closed the connection without sending
                  // anything.
                  CHILD_CHECK(recv(fd, &byte, 1, 0) == 0);  // closed without a word
                  KVTBaseIpAddrSocketClose(fd);
                  pthread_t again = 0;
                  int otherPort = 0;
                  // A second start while one runs returns 0 with the existing thread id and logs a
                  // warning instead of starting another.
                  CHILD_CHECK(KVTBaseWatchDogDoServer(&again, &otherPort) == 0);
                  CHILD_CHECK(pthread_equal(again, tid));
                  // While its own listener runs, the check returns 1 and logs so, even for port 1
                  // where nothing listens.
                  CHILD_CHECK(KVTBaseWatchDogCheckServer("127.0.0.1", 1) == 1);
                  printf("%d\n", bound);
                  return 0;
              }),
              0)
        << Log();
    // Log and Logged read the configuration fixture's log file, which the child's lines reach.
    EXPECT_TRUE(Logged("[INFO] KVTBaseWatchDogPthreadHandle(): Accept client [127.0.0.1] ")) << Log();
    EXPECT_TRUE(Logged("[WARNING] KVTBaseWatchDogDoServer(): Aleady running Thread ")) << Log();
    EXPECT_TRUE(Logged("[INFO] KVTBaseWatchDogCheckServer(): Aleady running self watchdog server")) << Log();
    EXPECT_NE(Log().find("KVTBaseWatchDogPthreadHandle(): Thread["), std::string::npos) << Log();
}

TEST_F(WatchDog, SignalsDoNotEndTheListener)
{
    EXPECT_EQ(RunInChild([] {
                  struct sigaction action {};
                  action.sa_handler = [](int) {};
                  action.sa_flags = 0;  // no restart: accept sees EINTR
                  sigaction(SIGUSR1, &action, nullptr);
                  static int port = 0;
                  pthread_t tid = 0;
                  CHILD_CHECK(KVTBaseWatchDogDoServer(&tid, &port) == 0);
                  const int bound = AwaitPort(&port);
                  CHILD_CHECK(bound > 0);
                  CHILD_CHECK(Knock(bound));
                  // Each SIGUSR1 interrupts accept with EINTR; the listener must keep serving and
                  // must not log an accept failure.
                  for (int i = 0; i < 3; ++i) {
                      pthread_kill(tid, SIGUSR1);
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  }
                  CHILD_CHECK(KVTBaseWatchDogIsRun == 1);
                  CHILD_CHECK(Knock(bound));
                  return 0;
              }),
              0)
        << Log();
    EXPECT_EQ(Log().find("Can't accept"), std::string::npos) << Log();
}

TEST_F(WatchDog, AcceptFailureEndsItAndANewOneCanStart)
{
    EXPECT_EQ(RunInChild([] {
                  static int port = 0;
                  pthread_t tid = 0;
                  CHILD_CHECK(KVTBaseWatchDogDoServer(&tid, &port) == 0);
                  const int bound = AwaitPort(&port);
                  CHILD_CHECK(bound > 0);
                  const int listening = ListeningSocketOn(bound);
                  CHILD_CHECK(listening >= 0);
                  // shutdown makes the blocked accept fail, after which the listener logs the
                  // error and clears the run flag.
                  shutdown(listening, SHUT_RDWR);  // accept now fails
                  CHILD_CHECK(AwaitEnd());
                  // Nothing listens on the port any more, so the check reports it dead.
                  CHILD_CHECK(KVTBaseWatchDogCheckServer("127.0.0.1", bound) == -1);
                  static int samePort = 0;
                  // A nonzero port asks the new listener for that port; the knocks are retried
                  // because it binds some time after DoServer returns.
                  samePort = bound;
                  pthread_t next = 0;
                  CHILD_CHECK(KVTBaseWatchDogDoServer(&next, &samePort) == 0);
                  CHILD_CHECK(KVTBaseWatchDogIsRun == 1);
                  for (int i = 0; i < 2000 && !Knock(bound); ++i) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  }
                  CHILD_CHECK(Knock(bound));
                  return 0;
              }),
              0)
        << Log();
    EXPECT_TRUE(Logged("[ERROR] KVTBaseWatchDogPthreadHandle(): Can't accept TCP socket ")) << Log();
    EXPECT_NE(Log().find("] is killed ... "), std::string::npos) << Log();
}

TEST_F(WatchDog, ListenFailureEndsItAndLetsANewOneStart)
{
    int busy = 0;
    // The test process holds a listening socket on this port, so the child's listener cannot
    // listen there and ends; a second start on port 0 must then succeed.
    const int holder = KVTBaseIpAddrTcpListen(&busy, 1);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(RunInChild([busy] {
                  static int port = 0;
                  port = busy;
                  pthread_t tid = 0;
                  CHILD_CHECK(KVTBaseWatchDogDoServer(&tid, &port) == 0);
                  CHILD_CHECK(AwaitEnd());
                  // The thread id variable is reused; only the port differs.
                  static int free = 0;
                  CHILD_CHECK(KVTBaseWatchDogDoServer(&tid, &free) == 0);
                  CHILD_CHECK(AwaitPort(&free) > 0);
                  return 0;
              }),
              0)
        << Log();
    KVTBaseIpAddrSocketClose(holder);
    EXPECT_TRUE(Logged("[ERROR] KVTBaseWatchDogPthreadHandle(): Can't listen ")) << Log();
}

TEST_F(WatchDog, CheckServerOfAPeer)
{
    int port = 0;
    const int peer = KVTBaseIpAddrTcpListen(&port, 1);
    ASSERT_GE(peer, 0);
    // The check connects to the peer: 0 while its socket listens and -1 once it is closed, each
    // with an INFO line naming address and port.
    EXPECT_EQ(KVTBaseWatchDogCheckServer("127.0.0.1", port), 0);
    EXPECT_TRUE(Logged("[INFO] KVTBaseWatchDogCheckServer(): Alive server [127.0.0.1/" + std::to_string(port) + "]"))
        << Log();
    KVTBaseIpAddrSocketClose(peer);
    EXPECT_EQ(KVTBaseWatchDogCheckServer("127.0.0.1", port), -1);
    EXPECT_TRUE(Logged("[INFO] KVTBaseWatchDogCheckServer(): Dead server [127.0.0.1/" + std::to_string(port) + "]"))
        << Log();
}

} // namespace
