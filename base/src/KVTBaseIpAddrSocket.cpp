// IPv4 TCP and UDP sockets with the library's log lines. Every failure closes
// the socket that was made.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseIpAddr.h"

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kLowDelay = 0x10;  // IP type of service

// Builds the wildcard address for binding; only the low 16 bits of port are used.
struct sockaddr_in AnyAddress(int port)
{
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Closes fd and gives the -1 that every failed call returns, so a socket that was made never
// outlives its error.
int Fail(int fd)
{
    KVTBaseIpAddrSocketClose(fd);
    return -1;
}

} // namespace

// A failed close is only logged; nothing is reported to the caller.
void KVTBaseIpAddrSocketClose(int fd) noexcept
{
    if (close(fd) != 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrSocketClose: close() on socket FD %d failed", fd);
    }
}

// Returns a connected descriptor or -1. The address must be dotted text: inet_addr does no name
// lookup, and text it cannot parse, a null address included, turns into INADDR_NONE.
int KVTBaseIpAddrTcpConnect(const char *address, int port) noexcept
{
    const int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrTcpConnect: Can't create TCP socket");
        return -1;
    }
    struct sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = inet_addr(address != nullptr ? address : "");
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&peer), sizeof peer) != 0) {
        char dotted[16];
        // The log shows the address as parsed, not the text given.
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrTcpConnect: Can't connect to %s:%d",
                           KVTBaseIpAddrNtoA(dotted, peer.sin_addr.s_addr), port);
        return Fail(fd);
    }
    return fd;
}

// port is read and written: 0 or a null port lets the kernel choose, getsockname then reads the
// port actually bound, and it is stored back only once the socket listens, e.g. 0 in and an
// ephemeral port such as 40000 out.
int KVTBaseIpAddrTcpListen(int *port, int backlog) noexcept
{
    const int fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrTcpListen: Can't create TCP socket");
        return -1;
    }
    const int requested = port != nullptr ? *port : 0;
    struct sockaddr_in address = AnyAddress(requested);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrTcpListen: Can't bind TCP socket: %s:%d", "0.0.0.0", requested);
        return Fail(fd);
    }
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&address), &length) != 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrTcpListen: Can't get local sockname");
        return Fail(fd);
    }
    if (listen(fd, backlog) != 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrTcpListen: Can't listen TCP socket");
        return Fail(fd);
    }
    const int bound = ntohs(address.sin_port);
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_DEBUG, "KVTBaseIpAddrTcpListen: Listening TCP connection on *:%d",
                       bound);
    if (port != nullptr) {
        *port = bound;
    }
    return fd;
}

int KVTBaseIpAddrUdpGetSocket(void) noexcept
{
    // Made but not bound; on failure the -1 is returned as is, since there is nothing to close.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrUdpGetSocket: Can't create UDP socket");
    }
    return fd;
}

int KVTBaseIpAddrUdpListen(int *port) noexcept
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrUdpListen: Can't create UDP socket");
        return -1;
    }
    const int on = 1;
    // Address reuse is required, so its failure ends the call.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        KVTBaseErrLogPrint(kError, "KVTBaseIpAddrUdpListen: setsockopt: %s\n", strerror(errno));
        return Fail(fd);
    }
    const int tos = kLowDelay;
    // The low-delay type of service is optional: failing to set it only warns.
    if (setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_WARNING, "KVTBaseIpAddrUdpListen: setsockopt tos: %s\n",
                           strerror(errno));
    }
    // Unlike the TCP listener, port is only read, so a request of 0 binds an ephemeral port the
    // caller is not told, and the log line shows 0.
    const int requested = port != nullptr ? *port : 0;
    struct sockaddr_in address = AnyAddress(requested);
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
        KVTBaseErrLogPrint(kError, "listen: Can't bind UDP socket: %s:%d", "0.0.0.0", requested);
        return Fail(fd);
    }
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_DEBUG, "Listening UDP connection on *:%d", requested);
    return fd;
}
