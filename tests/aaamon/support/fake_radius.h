// A small RADIUS peer on 127.0.0.1 for the cases the real server cannot
// show: it records every request datagram and answers in a chosen way.
#ifndef KVT_TEST_FAKE_RADIUS_H
#define KVT_TEST_FAKE_RADIUS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvt::radtest {

enum class Answer {
    Silent,            // never answers
    Challenge,         // Access-Challenge signed with the secret
    FromOtherPort,     // a signed Access-Accept, sent from another port
    WrongAuthenticator, // an Access-Accept signed with another secret
    Forgeries,          // datagrams that are no answer: the request sent back (code 1), an answer to
                        // another identifier, one signed with another secret, one whose
                        // Message-Authenticator is wrong, and bytes that are no packet
    ForgeriesThenGood,  // the forgeries, then a signed Access-Reject
};

class FakeRadius {
public:
    FakeRadius(Answer answer, std::string secret);
    ~FakeRadius();
    FakeRadius(const FakeRadius &) = delete;
    FakeRadius &operator=(const FakeRadius &) = delete;

    int port() const { return port_; }
    std::vector<std::string> Requests() const;

    // Sends a signed Access-Accept for the last request from another port:
    // an answer from elsewhere, which ends the client's wait as a failure
    // at once (so a test need not wait for its timeout).
    void AnswerFromOtherPort();

private:
    void Serve();
    // An answer signed with secret; id_shift moves its identifier off the
    // request's; a Message-Authenticator is added when message_auth is given
    // (empty: computed right).
    std::string Reply(const std::string &request, const std::string &secret, uint8_t code, int id_shift = 0,
                      const std::string *message_auth = nullptr) const;

    Answer answer_;
    std::string secret_;
    int fd_ = -1;
    int other_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    sockaddr_in last_from_{};  // the sender of the last request
    std::thread thread_;
};

// The attributes of a RADIUS datagram in order: (type, value).
std::vector<std::pair<int, std::string>> Attributes(const std::string &datagram);

// User-Password as hidden by RFC 2865, section 5.2, shown again.
std::string RevealPassword(const std::string &hidden, const std::string &secret, const std::string &authenticator);

// An IPv4 UDP port on 127.0.0.1 that nothing listens on (just released).
int UnusedUdpPort();

} // namespace kvt::radtest

#endif
