/*
 * Responder starts the health responder as a child with its output on a pipe, reads the port from
 * its first line, and on destruction terminates and reaps it. RefusingPort binds a loopback socket
 * to a kernel-chosen port and never listens on it, so connections there are refused. Both record
 * problems with ADD_FAILURE and leave port() at 0 or an unusable value.
 */
#include "responder.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "run_program.h"

namespace kvt::test {

Responder::Responder(const std::string &mode) {
  const Spawned child = spawn_with_output({KVT_OTP_RESPONDER, "--answer", mode});
  pid_ = child.pid;
  // The first line it prints names its port; it prints it once listening.
  if (FILE *out = child.out >= 0 ? fdopen(child.out, "r") : nullptr) {
    // fscanf waits for the child's first line, so the constructor returns only after the responder
    // reports its port. A line that does not parse leaves port_ 0.
    if (fscanf(out, "PORT %d", &port_) != 1) port_ = 0;
    // Closing the stream also closes the pipe's read end.
    fclose(out);
  }
  if (pid_ < 0 || port_ <= 0) ADD_FAILURE() << "otp_health_responder did not start: " << KVT_OTP_RESPONDER;
}

Responder::~Responder() {
  // Nothing was started, so there is nothing to signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Waits for the child to end so it is reaped before the object goes away.
  waitpid(pid_, nullptr, 0);
}

RefusingPort::RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0 from the value-initialised address, so bind lets the kernel pick a free port.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    ADD_FAILURE() << "no port to refuse connections on";
  // getsockname wrote back the chosen port in network order; if an earlier step failed this reads
  // the unset port, 0.
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace kvt::test
