// A stand-in OTP server for the health call: listens on 127.0.0.1 and
// answers one connection at a time until it is sent SIGTERM or SIGINT.
//
//   otp_health_responder [--port N] [--answer ok|fail|close|silent]
//
// Once listening it prints "PORT <n>" and a newline on standard output (n is
// the port chosen when --port is 0 or missing). Answers:
//   ok      "OK\n" to the request "HEALTH\n", "ERROR\n" to anything else
//   fail    "FAIL\n" to every request
//   close   closes each connection at once, without reading
//   silent  reads and never answers; closes when the caller does
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "health_protocol.h"

namespace {

enum class Mode { ok, fail, close, silent };

struct ModeRow {
  std::string_view name;
  Mode mode;
};

constexpr std::array kModes{
    ModeRow{"ok", Mode::ok},
    ModeRow{"fail", Mode::fail},
    ModeRow{"close", Mode::close},
    ModeRow{"silent", Mode::silent},
};

// A caller that keeps a connection open without a word is dropped after this.
constexpr int kConnectionLimitMs = 30000;

struct Options {
  int port = 0;
  Mode mode = Mode::ok;
};

std::optional<Options> parse_options(int argc, char **argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string_view value = argv[i + 1];
    if (name == "--port") {
      const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (error != std::errc{} || stop != value.data() + value.size() || options.port < 0 || options.port > 65535)
        return std::nullopt;
    } else if (name == "--answer") {
      const auto row = std::find_if(kModes.begin(), kModes.end(), [&](const ModeRow &r) { return r.name == value; });
      if (row == kModes.end()) return std::nullopt;
      options.mode = row->mode;
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 == 0) return std::nullopt;  // an option without its value
  return options;
}

// One line from the caller (up to a newline, 64 bytes or the caller's close).
std::string read_request(int fd) {
  std::string line;
  while (line.size() < 64 && (line.empty() || line.back() != '\n')) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kConnectionLimitMs) <= 0) break;
    char byte = 0;
    if (::recv(fd, &byte, 1, 0) != 1) break;
    line.push_back(byte);
  }
  return line;
}

void wait_for_close(int fd) {
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&ready, 1, kConnectionLimitMs) <= 0 || ::recv(fd, &byte, 1, 0) <= 0) return;
  }
}

void serve(int fd, Mode mode) {
  if (mode == Mode::close) return;
  const std::string request = read_request(fd);
  std::string_view answer;
  switch (mode) {
    case Mode::ok: answer = request == kvt::otp::kHealthRequest ? kvt::otp::kHealthyAnswer : "ERROR\n"; break;
    case Mode::fail: answer = "FAIL\n"; break;
    case Mode::silent: wait_for_close(fd); return;
    case Mode::close: return;
  }
  (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace

int main(int argc, char **argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--port N] [--answer ok|fail|close|silent]\n", argv[0]);
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options->port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    std::fprintf(stderr, "otp_health_responder: cannot listen on 127.0.0.1:%d: %s\n", options->port,
                 std::strerror(errno));
    return 1;
  }
  std::printf("PORT %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  for (;;) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("otp_health_responder: accept");
      return 1;
    }
    serve(connection, options->mode);
    ::close(connection);
  }
}
