/*
 * Runs the RADIUS peer as a thread that polls its socket. It answers each request of at least
 * header length with the stored datagram, passed through complete with the stored fixes, then
 * sends a header-length Access-Reject from a second socket. datagram_, fixes_ and served_ are
 * shared with the fuzz thread under mutex_, and served_ with the condition variable lets the
 * caller wait until a request has been answered.
 */
#include "radius_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kvt::fuzz {
namespace {

constexpr size_t kHeader = 20;
constexpr unsigned char kMessageAuthenticator = 80;

std::string md5(const std::string &data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char *>(digest), length);
}

// HMAC-MD5 (RFC 2104) over md5: OpenSSL's own HMAC leaves an error queue
// behind in the peer's thread.
std::string hmac_md5(std::string key, const std::string &data) {
  // A key longer than the 64-byte MD5 block is hashed first, then every key is zero-padded to
  // exactly one block.
  constexpr size_t kBlock = 64;
  if (key.size() > kBlock) key = md5(key);
  key.resize(kBlock, '\0');
  std::string inner(key), outer(key);
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(inner[i] ^ 0x36);
    outer[i] = static_cast<char>(outer[i] ^ 0x5c);
  }
  return md5(outer + md5(inner + data));
}

// Where the value of the first 18-byte Message-Authenticator starts; 0 when
// the attributes (walked within the datagram) hold none.
size_t message_authenticator(const std::string &d) {
  // Each attribute is a type byte, a length byte and a value. A length under 2 or one running past
  // the end stops the walk with 0, so a zero length cannot loop forever.
  for (size_t at = kHeader; at + 2 <= d.size();) {
    size_t length = static_cast<unsigned char>(d[at + 1]);
    if (length < 2 || at + length > d.size()) return 0;
    if (static_cast<unsigned char>(d[at]) == kMessageAuthenticator && length == 18) return at + 2;
    at += length;
  }
  return 0;
}

}  // namespace

int bind_loopback(int *port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    perror("radius peer");
    abort();
  }
  *port = ntohs(address.sin_port);
  return fd;
}

RadiusPeer::RadiusPeer(std::string secret) : secret_(std::move(secret)) {
  int other_port = 0;
  fd_ = bind_loopback(&port_);
  other_fd_ = bind_loopback(&other_port);
  // The thread starts last, since serve reads fd_ at once.
  thread_ = std::thread([this] { serve(); });
}

RadiusPeer::~RadiusPeer() {
  // serve sees stop_ within one 50 ms poll, and the join comes before the sockets close.
  stop_ = true;
  thread_.join();
  close(fd_);
  close(other_fd_);
}

unsigned long RadiusPeer::served() {
  std::lock_guard<std::mutex> lock(mutex_);
  return served_;
}

void RadiusPeer::wait_served(unsigned long count) {
  std::unique_lock<std::mutex> lock(mutex_);
  answered_.wait_for(lock, std::chrono::seconds(1), [&] { return served_ >= count; });
}

void RadiusPeer::answer_with(std::string datagram, unsigned fixes) {
  std::lock_guard<std::mutex> lock(mutex_);
  datagram_ = std::move(datagram);
  fixes_ = fixes;
}

std::string RadiusPeer::complete(std::string d, unsigned fixes, const std::string &request,
                                 const std::string &secret) {
  if ((fixes & kFixId) && d.size() >= 2) d[1] = request[1];
  if ((fixes & kFixLength) && d.size() >= 4) {
    d[2] = static_cast<char>((d.size() >> 8) & 0xFF);
    d[3] = static_cast<char>(d.size() & 0xFF);
  }
  // The identifier and length fixes apply to any datagram, but anything shorter than the header is
  // sent as it is.
  if (d.size() < kHeader) return d;
  const std::string request_authenticator = request.substr(4, 16);
  if (size_t at = (fixes & kFixMessageAuthenticator) ? message_authenticator(d) : 0) {
    // The HMAC covers the packet with the request's authenticator in place and its own value
    // zeroed. It is done before signing, because the Response Authenticator covers the attributes
    // holding it.
    d.replace(4, 16, request_authenticator);
    d.replace(at, 16, std::string(16, '\0'));
    d.replace(at, 16, hmac_md5(secret, d));
  }
  // Response Authenticator is MD5 of code, identifier and length, then the request's
  // authenticator, then the attributes, then the secret.
  if (fixes & kSign) d.replace(4, 16, md5(d.substr(0, 4) + request_authenticator + d.substr(kHeader) + secret));
  return d;
}

void RadiusPeer::serve() {
  while (!stop_) {
    pollfd wait = {fd_, POLLIN, 0};
    if (poll(&wait, 1, 50) != 1) continue;
    char buffer[4096];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
    // A short request is neither answered nor counted, so wait_served runs out its second.
    if (got < static_cast<ssize_t>(kHeader)) continue;
    {
      // The inner scope frees answer before served_ grows, so wait_served returns only once its
      // memory is given back.
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = complete(datagram_, fixes_, std::string(buffer, static_cast<size_t>(got)), secret_);
      }
      sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
      // An Access-Reject of header length, from the other port.
      const char ender[kHeader] = {3, buffer[1], 0, static_cast<char>(kHeader)};
      sendto(other_fd_, ender, sizeof ender, 0, reinterpret_cast<sockaddr *>(&from), length);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++served_;
    answered_.notify_all();
  }
}

}  // namespace kvt::fuzz
