// The OTP server stand-in for the health call (otp_health_responder), run
// as a child process for the life of the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace kvt::test {

class Responder {
 public:
  // Starts the responder on a free port of 127.0.0.1 with the answer mode
  // "ok", "fail", "close" or "silent"; fails the test when it does not start.
  explicit Responder(const std::string &mode);
  ~Responder();
  Responder(const Responder &) = delete;
  Responder &operator=(const Responder &) = delete;

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port of 127.0.0.1 that refuses connections: bound, never listened on,
// and held for the life of the object so no one else takes it.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort &) = delete;
  RefusingPort &operator=(const RefusingPort &) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kvt::test
