// The watchdog's RADIUS test client (PAP probe).
#include "KVTAaaMonShut.h"

#include <chrono>
#include <cmath>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseIpAddr.h"

int retries = 5;
float timeout = 3.0f;

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr int kDefaultPort = 1812;
constexpr int kIdModulo = 256;
constexpr int kVectorLength = 16;

using Clock = std::chrono::steady_clock;

// The wait after one send: timeout seconds from now.
Clock::time_point SendDeadline()
{
    const double seconds = std::isfinite(timeout) && timeout > 0 ? timeout : 0.0;
    return Clock::now() + std::chrono::microseconds(std::llround(seconds * 1e6));
}

// Waits until fd is readable or the deadline has passed. True when readable.
bool WaitReadable(int fd, Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    struct pollfd wait = {fd, POLLIN, 0};
    return poll(&wait, 1, left > 0 ? static_cast<int>(left) : 0) == 1 && (wait.revents & POLLIN) != 0;
}

// Only an answer to this request counts: Access-Accept, Access-Reject or
// Access-Challenge, with the request's identifier, whose authenticators
// verify with the shared secret. Anything else (a request sent back, an
// answer to another request, a forgery) is logged and left unanswered.
bool AnswersTheRequest(RADIUS_PACKET *answer, RADIUS_PACKET *request, const char *secret)
{
    const unsigned code = KVTRadSlibPacketCode(answer);
    if (code != KVT_RAD_CODE_ACCESS_ACCEPT && code != KVT_RAD_CODE_ACCESS_REJECT &&
        code != KVT_RAD_CODE_ACCESS_CHALLENGE) {
        KVTBaseErrLogPrint(kError, "[Shutsendpacket] packet of code %u is no answer, ignored", code);
        return false;
    }
    if (KVTRadSlibPacketId(answer) != KVTRadSlibPacketId(request)) {
        KVTBaseErrLogPrint(kError, "[Shutsendpacket] answer to identifier %d, not %d, ignored",
                           KVTRadSlibPacketId(answer), KVTRadSlibPacketId(request));
        return false;
    }
    if (KVTRadSlibRadiusVerify(answer, request, secret) < 0) {
        KVTBaseErrLogPrint(kError, "%s", KVTRadSlibLogStrError());
        return false;
    }
    return true;
}

// The request, its socket and its answer, given back whatever the result.
struct Probe {
    RADIUS_PACKET *request = nullptr;
    RADIUS_PACKET *answer = nullptr;
    int fd = -1;

    Probe() = default;
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;
    ~Probe()
    {
        KVTRadSlibRadiusFree(&answer);
        if (fd >= 0) {
            close(fd);
        }
        KVTRadSlibRadiusFree(&request);
    }
};

} // namespace

void Shutaddattr(VALUE_PAIR **vp, const char *name, const char *value)
{
    VALUE_PAIR *pair = KVTRadSlibValuePairMake(name, value, KVT_RAD_T_OP_EQ);
    if (pair == nullptr) {
        KVTBaseErrLogPrint(kError, "[Shutaddattr] add_attr failed to create attribute %s", name);
        return;
    }
    KVTRadSlibValuePairAdd(vp, pair);
}

int Shutgetport(const char *name)
{
    const struct servent *service = name != nullptr ? getservbyname(name, "udp") : nullptr;
    return service != nullptr ? ntohs(static_cast<uint16_t>(service->s_port)) : 0;
}

int Shutsendpacket(RADIUS_PACKET *req, RADIUS_PACKET **rep, const char *secret)
{
    const int fd = KVTRadSlibPacketSocket(req);
    const uint32_t server = KVTRadSlibPacketDestinationAddress(req);
    const uint16_t port = KVTRadSlibPacketDestinationPort(req);
    bool answered = false;
    // The same datagram goes out on every send, so a late answer to an
    // earlier send verifies as well as one to the last. What does not answer
    // the request is dropped and the wait goes on until the send's time is up.
    for (int sent = 0; sent < retries && !answered; ++sent) {
        KVTRadSlibRadiusSend(req, nullptr, secret);
        const Clock::time_point deadline = SendDeadline();
        while (!answered && WaitReadable(fd, deadline)) {
            KVTRadSlibRadiusFree(rep);
            *rep = KVTRadSlibRadiusRecv(fd, 0);
            if (*rep == nullptr) {
                // A datagram the library cannot take as a packet is dropped.
                KVTBaseErrLogPrint(kError, "[Shutsendpacket] couldn't receive the packet");
                continue;
            }
            if (KVTRadSlibPacketSourceAddress(*rep) != server || KVTRadSlibPacketSourcePort(*rep) != port) {
                char to[16];
                char from[16];
                KVTBaseErrLogPrint(kError, "[Shutsendpacket] Send request to host %s:%d, got response from host %s:%d",
                                   KVTBaseIpAddrNtoA(to, server), port,
                                   KVTBaseIpAddrNtoA(from, KVTRadSlibPacketSourceAddress(*rep)),
                                   KVTRadSlibPacketSourcePort(*rep));
                return -1;
            }
            answered = AnswersTheRequest(*rep, req, secret);
        }
    }
    if (!answered) {
        KVTBaseErrLogPrint(kError, "[Shutsendpacket] no response from server");
        return -1;
    }
    // Only the code counts; the attributes are never decoded, so nothing of
    // them reaches the library's decoder (which leaks on an encrypted
    // attribute that does not decrypt).
    return KVTRadSlibPacketCode(*rep) == KVT_RAD_CODE_ACCESS_ACCEPT ? 1 : 0;
}

int Shutchkauthmon(const char *radius_ip, int radius_port, const char *shared_secret, const char *username,
                   const char *userpasswd, const char *usercallingid)
{
    int id = static_cast<int>(getpid() % kIdModulo);
    Probe probe;
    probe.request = KVTRadSlibRadiusAlloc(1);
    if (probe.request == nullptr) {
        KVTBaseErrLogPrint(kError, "[Shutchkauthmon] KVTRadSlibRadiusAlloc error");
        return -1;
    }
    RADIUS_PACKET *req = probe.request;
    KVTRadSlibPacketSetId(req, id);

    if (radius_ip == nullptr) {
        return -1;
    }
    const uint32_t address = KVTBaseIpAddrGetAddr(radius_ip);
    if (address == kNoAddress) {
        KVTBaseErrLogPrint(kError, "[Shutchkauthmon] Failed to find IP address for host %s", radius_ip);
        return -1;
    }
    int port = radius_port;
    if (port == 0) {
        port = Shutgetport("radius");
        if (port == 0) {
            port = kDefaultPort;
        }
    }
    KVTRadSlibPacketSetCode(req, KVT_RAD_CODE_ACCESS_REQUEST);
    KVTRadSlibPacketSetDestination(req, address, static_cast<uint16_t>(port));

    probe.fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe.fd < 0) {
        KVTBaseErrLogPrint(kError, "[Shutchkauthmon] socket error");
        return -1;
    }
    KVTRadSlibPacketSetSocket(req, probe.fd);

    if (username == nullptr || userpasswd == nullptr || usercallingid == nullptr) {
        return -1;
    }
    VALUE_PAIR **pairs = KVTRadSlibPacketPairs(req);
    KVTRadSlibValuePairFree(pairs);
    Shutaddattr(pairs, "User-Name", username);
    Shutaddattr(pairs, "User-Password", userpasswd);
    Shutaddattr(pairs, "Calling-Station-Id", usercallingid);

    id = (id + 1) % kIdModulo;
    KVTRadSlibPacketSetId(req, id);
    uint8_t *vector = KVTRadSlibPacketVector(req);
    KVTRadSlibMd5Calc(vector, vector, kVectorLength);

    if (shared_secret == nullptr) {
        return -1;
    }
    return Shutsendpacket(req, &probe.answer, shared_secret);
}
