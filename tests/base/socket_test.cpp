// TCP and UDP sockets on the loopback address, with their log lines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "ConfTestSupport.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseIpAddr.h"

using kvt::test::HasMessage;
using kvt::test::LogToFile;
using kvt::test::TempDir;

namespace {

// Reads back the port the kernel bound the descriptor to and converts it from network byte order.
// The getsockname result is not checked.
int LocalPort(int fd)
{
    struct sockaddr_in address {};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<struct sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// The directory and log of a configuration test serve here too.
using Socket = kvt::test::ConfTest;

// Port 0 asks the system to choose a port. The chosen port is written back through the pointer,
// equals what getsockname reports and appears in the debug line. A null pointer still listens, on
// a port the system picks.
TEST_F(Socket, TcpListenOnAPortOfTheSystemsChoiceAndConnect)
{
    int port = 0;
    const int listener = KVTBaseIpAddrTcpListen(&port, 5);
    ASSERT_GE(listener, 0) << Log();
    EXPECT_GT(port, 0);
    EXPECT_EQ(LocalPort(listener), port);
    EXPECT_TRUE(Logged("[DEBUG] KVTBaseIpAddrTcpListen: Listening TCP connection on *:" + std::to_string(port)))
        << Log();
    const int client = KVTBaseIpAddrTcpConnect("127.0.0.1", port);
    ASSERT_GE(client, 0) << Log();
    // Accepting proves the connect reached this listener. The accepted descriptor is closed with
    // plain close because the library did not create it.
    const int accepted = accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    close(accepted);
    KVTBaseIpAddrSocketClose(client);
    KVTBaseIpAddrSocketClose(listener);

    const int anonymous = KVTBaseIpAddrTcpListen(nullptr, 1);
    ASSERT_GE(anonymous, 0);
    EXPECT_GT(LocalPort(anonymous), 0);
    KVTBaseIpAddrSocketClose(anonymous);
}

// Binding a port that a live listener holds answers -1 and logs the bind error with the wildcard
// address. The caller's port value is left as it was given.
TEST_F(Socket, TcpListenOnABusyPortFailsAndKeepsThePort)
{
    int port = 0;
    const int first = KVTBaseIpAddrTcpListen(&port, 1);
    ASSERT_GE(first, 0);
    int again = port;
    EXPECT_EQ(KVTBaseIpAddrTcpListen(&again, 1), -1);
    EXPECT_EQ(again, port);
    EXPECT_TRUE(Logged("[ERROR] KVTBaseIpAddrTcpListen: Can't bind TCP socket: 0.0.0.0:" + std::to_string(port)))
        << Log();
    KVTBaseIpAddrSocketClose(first);
}

TEST_F(Socket, TcpConnectWhereNothingListens)
{
    int port = 0;
    const int listener = KVTBaseIpAddrTcpListen(&port, 1);
    ASSERT_GE(listener, 0);
    // Once the listener is closed nothing holds the port, so a connect there is refused and the
    // error line names the address and port.
    KVTBaseIpAddrSocketClose(listener);  // the port is now free
    EXPECT_EQ(KVTBaseIpAddrTcpConnect("127.0.0.1", port), -1);
    EXPECT_TRUE(Logged("[ERROR] KVTBaseIpAddrTcpConnect: Can't connect to 127.0.0.1:" + std::to_string(port)))
        << Log();
    // A name is not resolved: it becomes the all-ones address (tried where
    // no packet can leave).
    EXPECT_EQ(kvt::test::RunWithoutNetwork([port] { return KVTBaseIpAddrTcpConnect("localhost", port) == -1 ? 0 : 1; }),
              0);
    EXPECT_TRUE(Logged("[ERROR] KVTBaseIpAddrTcpConnect: Can't connect to 255.255.255.255:" + std::to_string(port)))
        << Log();
}

// Unlike TCP, UDP listen does not write the chosen port back: it stays 0 and the log shows :0, so
// the real port is read with LocalPort.
TEST_F(Socket, UdpListenAndSend)
{
    int port = 0;
    const int server = KVTBaseIpAddrUdpListen(&port);
    ASSERT_GE(server, 0) << Log();
    EXPECT_EQ(port, 0) << "the requested port is not read back";
    EXPECT_TRUE(Logged("[DEBUG] Listening UDP connection on *:0")) << Log();
    int reuse = 0;
    socklen_t length = sizeof reuse;
    // SO_REUSEADDR is set on the listening socket, which is what lets the second bind of the same
    // port further down succeed.
    getsockopt(server, SOL_SOCKET, SO_REUSEADDR, &reuse, &length);
    EXPECT_EQ(reuse, 1);

    const int client = KVTBaseIpAddrUdpGetSocket();
    ASSERT_GE(client, 0);
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(LocalPort(server)));
    // The client socket is not bound, and its datagram to the server's loopback port arrives
    // whole: 4 bytes sent, 4 received. buf starts zeroed, so the received bytes read as a
    // terminated string.
    ASSERT_EQ(sendto(client, "ping", 4, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to), 4);
    char buf[8] = {};
    EXPECT_EQ(recv(server, buf, sizeof buf, 0), 4);
    EXPECT_STREQ(buf, "ping");
    KVTBaseIpAddrSocketClose(client);

    // Address reuse lets a second socket bind the same port.
    int same = LocalPort(server);
    const int second = KVTBaseIpAddrUdpListen(&same);
    EXPECT_GE(second, 0) << Log();
    KVTBaseIpAddrSocketClose(second);
    KVTBaseIpAddrSocketClose(server);
    const int anonymous = KVTBaseIpAddrUdpListen(nullptr);
    EXPECT_GE(anonymous, 0);
    KVTBaseIpAddrSocketClose(anonymous);
}

// The plain socket is bound without SO_REUSEADDR, so the library's bind fails even though the
// library sets reuse on its own socket. The error line carries the label "listen".
TEST_F(Socket, UdpListenOnAPortInUseWithoutReuse)
{
    const int plain = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in any {};
    any.sin_family = AF_INET;
    ASSERT_EQ(bind(plain, reinterpret_cast<struct sockaddr *>(&any), sizeof any), 0);
    int port = LocalPort(plain);
    EXPECT_EQ(KVTBaseIpAddrUdpListen(&port), -1);
    EXPECT_TRUE(Logged("[ERROR] listen: Can't bind UDP socket: 0.0.0.0:" + std::to_string(port))) << Log();
    close(plain);
}

TEST_F(Socket, ClosingABadDescriptorIsLogged)
{
    // A negative descriptor makes close fail. The failure is only logged, together with the
    // descriptor number.
    KVTBaseIpAddrSocketClose(-1);
    EXPECT_TRUE(Logged("[ERROR] KVTBaseIpAddrSocketClose: close() on socket FD -1 failed")) << Log();
}

} // namespace
