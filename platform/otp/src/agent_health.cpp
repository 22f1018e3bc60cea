// libdotp_agent_lib_v11 stand-in: the OTP server's health call, one short
// TCP exchange (health_protocol.h) within the caller's time-out.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "dotp_agent_lib_v11.h"
#include "export.h"
#include "health_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// read_answer gives up on an answer that reaches this many bytes without a newline.
constexpr size_t kAnswerLimit = 64;  // longer answers are not healthy ones

// Owns a non-blocking, close-on-exec IPv4 TCP descriptor and closes it once on destruction, which
// is why copying is deleted; fd is -1 when socket creation failed, and callers must check that.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A numeric dotted address is used directly; otherwise the first IPv4 result of getaddrinfo gives
// the address. The port is put in network order either way.
std::optional<sockaddr_in> resolve(const char *host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host, &address.sin_addr) == 1) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  address.sin_addr = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return address;
}

// The clamp keeps poll's timeout from going negative, which would make poll wait with no limit; a
// passed deadline gives 0, so poll returns at once.
int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits until fd is ready for `events` (or has an error to report).
bool wait_for(int fd, short events, Clock::time_point deadline) {
  // Only EINTR retries, with the time left worked out again. Errors and hang-ups also make poll
  // count the descriptor as ready, so the next call is the one that reports them.
  for (;;) {
    pollfd ready{fd, events, 0};
    const int count = ::poll(&ready, 1, milliseconds_left(deadline));
    if (count > 0) return true;
    if (count == 0 || errno != EINTR) return false;
  }
}

bool connect_within(int fd, const sockaddr_in &address, Clock::time_point deadline) {
  if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) return true;
  // A non-blocking connect normally reports EINPROGRESS; once the socket is writable, SO_ERROR
  // says whether it actually connected.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (!wait_for(fd, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool send_all(int fd, std::string_view text, Clock::time_point deadline) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE.
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      text.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The answer up to and with its first newline; nothing when none comes in time.
std::optional<std::string> read_answer(int fd, Clock::time_point deadline) {
  std::string answer;
  while (answer.size() < kAnswerLimit) {
    char byte = 0;
    // Reading one byte at a time means nothing past the newline is consumed.
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    if (got == 1) {
      answer.push_back(byte);
      if (byte == '\n') return answer;
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    } else {
      return std::nullopt;  // closed or failed before a whole line
    }
  }
  return std::nullopt;
}

}  // namespace

KVT_OTP_EXPORT int dotpHealth_v11(const char *ip, int port, int timeout) {
  // Bad arguments are refused before any name lookup or connection.
  if (!ip || !*ip || port < 1 || port > 65535 || timeout < 1) return DOTP_HEALTH_UNREACHABLE;
  const auto address = resolve(ip, port);
  if (!address) return DOTP_HEALTH_UNREACHABLE;

  // One deadline covers the connect, the send and the read together, so their waits add up to at
  // most timeout seconds.
  const auto deadline = Clock::now() + std::chrono::seconds(timeout);
  Socket socket;
  if (socket.fd() < 0 || !connect_within(socket.fd(), *address, deadline)) return DOTP_HEALTH_UNREACHABLE;
  if (!send_all(socket.fd(), kvt::otp::kHealthRequest, deadline)) return DOTP_HEALTH_SEND_FAILED;
  const auto answer = read_answer(socket.fd(), deadline);
  // Only an exact match, newline included, is healthy; a different line, a time-out or a close
  // before the newline all give DOTP_HEALTH_BAD_ANSWER.
  return answer && *answer == kvt::otp::kHealthyAnswer ? DOTP_HEALTH_OK : DOTP_HEALTH_BAD_ANSWER;
}
