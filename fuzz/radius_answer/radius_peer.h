// A RADIUS peer on 127.0.0.1 for the client's answer handling: a thread that
// answers every request datagram with the datagram it was given, made into
// an answer to that request as far as asked (identifier, length, Response
// Authenticator and Message-Authenticator under the secret). A well-formed
// packet from another port follows each answer: the client drops what does
// not answer its request and waits on, and that packet ends its wait at once.
#ifndef KVT_FUZZ_RADIUS_PEER_H
#define KVT_FUZZ_RADIUS_PEER_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kvt::fuzz {

// How the peer completes the given datagram before sending it.
enum AnswerFix : unsigned {
  kFixId = 1,                    // byte 1: the request's identifier
  kFixLength = 2,                // bytes 2-3: the datagram's length
  kSign = 4,                     // bytes 4-19: Response Authenticator
  kFixMessageAuthenticator = 8,  // the first Message-Authenticator (80) of 16 bytes: its HMAC-MD5
};

class RadiusPeer {
 public:
  explicit RadiusPeer(std::string secret);
  ~RadiusPeer();
  RadiusPeer(const RadiusPeer &) = delete;
  RadiusPeer &operator=(const RadiusPeer &) = delete;

  int port() const { return port_; }
  // What the next requests are answered with.
  void answer_with(std::string datagram, unsigned fixes);
  // Requests answered so far.
  unsigned long served();
  // Waits (a second at most) until count requests were answered and
  // everything the answers took is given back, so that a fuzz run's
  // allocations balance within the run.
  void wait_served(unsigned long count);

  // datagram made into an answer to request (at least 20 bytes).
  static std::string complete(std::string datagram, unsigned fixes, const std::string &request,
                              const std::string &secret);

 private:
  void serve();

  std::string secret_;
  int fd_ = -1;
  int other_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable answered_;
  std::string datagram_;
  unsigned fixes_ = 0;
  unsigned long served_ = 0;
  std::thread thread_;
};

// A UDP socket on 127.0.0.1 and its port; aborts when there is none.
int bind_loopback(int *port);

}  // namespace kvt::fuzz

#endif
