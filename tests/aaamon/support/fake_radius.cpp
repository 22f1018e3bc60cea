/*
 * Runs a scripted RADIUS server on a loopback UDP socket in a background thread. The constructor
 * binds the answering socket and a second one, then starts Serve, which records each request under
 * the mutex and replies as the chosen Answer says; Reply builds and signs those answers with MD5
 * and, if asked, HMAC-MD5. The destructor stops and joins the thread before closing the sockets.
 * Attributes, RevealPassword and UnusedUdpPort let tests take the recorded requests apart and find
 * an unused port.
 */
#include "fake_radius.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "service_support.h"

namespace kvt::radtest {

namespace {

// Size of a RADIUS header: code, identifier, two length bytes and the 16-byte authenticator.
constexpr size_t kHeader = 20;

std::string Md5(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char *>(digest), length);
}

} // namespace

FakeRadius::FakeRadius(Answer answer, std::string secret) : answer_(answer), secret_(std::move(secret))
{
    // Only the first socket's port is reported; the second socket exists only to answer from a
    // different port.
    fd_ = kvt::svctest::BindLoopback(SOCK_DGRAM, &port_);
    other_fd_ = kvt::svctest::BindLoopback(SOCK_DGRAM, nullptr);
    // The thread starts last, once both sockets and all fields are set up, because Serve uses them
    // at once.
    thread_ = std::thread([this] { Serve(); });
}

FakeRadius::~FakeRadius()
{
    stop_ = true;
    // Serve checks stop_ at least every 50 ms, so the join returns quickly; the sockets are closed
    // only after the thread can no longer use them.
    thread_.join();
    close(fd_);
    close(other_fd_);
}

std::vector<std::string> FakeRadius::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void FakeRadius::AnswerFromOtherPort()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Before any request there is no one to answer, so the call does nothing.
    if (requests_.empty()) {
        return;
    }
    const std::string reply = Reply(requests_.back(), secret_, 2);
    sendto(other_fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr *>(&last_from_),
           sizeof last_from_);
}

std::string FakeRadius::Reply(const std::string &request, const std::string &secret, uint8_t code, int id_shift,
                              const std::string *message_auth) const
{
    // Bytes 4 to 19 of the request are its authenticator, which both signatures below are computed
    // over.
    const std::string authenticator = request.substr(4, 16);
    std::string reply(kHeader, '\0');
    reply[0] = static_cast<char>(code);
    // The identifier is the request's plus id_shift, cut to one byte, so a shift of 1 on
    // identifier 255 gives 0.
    reply[1] = static_cast<char>(static_cast<uint8_t>(request[1]) + id_shift);
    if (message_auth != nullptr) {
        // An attribute header and a zeroed 16-byte value; the Message-Authenticator is written
        // later at offset kHeader + 2.
        reply += std::string("\x50\x12", 2) + std::string(16, '\0');
    }
    // The length is set after the attribute is added, big-endian: 20 + 18 = 38 bytes gives 0 and
    // 38.
    reply[2] = static_cast<char>(reply.size() >> 8);
    reply[3] = static_cast<char>(reply.size() & 0xff);
    if (message_auth != nullptr) {
        std::string value = *message_auth;
        if (value.empty()) {
            // HMAC-MD5 over the answer with the request's authenticator in place.
            const std::string signed_part = reply.substr(0, 4) + authenticator + reply.substr(kHeader);
            unsigned char mac[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            HMAC(EVP_md5(), secret.data(), static_cast<int>(secret.size()),
                 reinterpret_cast<const unsigned char *>(signed_part.data()), signed_part.size(), mac, &length);
            value.assign(reinterpret_cast<char *>(mac), length);
        }
        reply.replace(kHeader + 2, 16, value);
    }
    // The response authenticator goes in last, over the final attributes, as MD5 of code,
    // identifier, length, the request authenticator, the attributes and the secret; a different
    // secret therefore gives a signature the client must reject.
    reply.replace(4, 16, Md5(reply.substr(0, 4) + authenticator + reply.substr(kHeader) + secret));
    return reply;
}

void FakeRadius::Serve()
{
    while (!stop_) {
        pollfd wait = {fd_, POLLIN, 0};
        // A 50 ms poll timeout lets the loop see stop_ even when no datagram arrives.
        if (poll(&wait, 1, 50) != 1) {
            continue;
        }
        char buffer[4096];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
        // Datagrams shorter than a header are neither recorded nor answered.
        if (got < static_cast<ssize_t>(kHeader)) {
            continue;
        }
        const std::string request(buffer, static_cast<size_t>(got));
        {
            // The request is recorded before any answer is sent, so a test that sees the answer
            // also finds the request in Requests().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
            last_from_ = from;
        }
        std::string reply;
        int fd = fd_;
        // The forgeries go to the sender first, from the answering socket; Forgeries stops after
        // them, while ForgeriesThenGood follows them with a correctly signed code 3 reply.
        if (answer_ == Answer::Forgeries || answer_ == Answer::ForgeriesThenGood) {
            const std::string wrong_mac(16, '\x5a');
            const std::string forgeries[] = {
                request,                                        // code 1, as sent
                Reply(request, secret_, 2, 1),                  // another identifier
                Reply(request, secret_ + "-other", 2),          // another secret
                Reply(request, secret_, 2, 0, &wrong_mac),      // wrong Message-Authenticator
                std::string("\x02\x01\x00", 3),                 // no packet at all
            };
            for (const std::string &forged : forgeries) {
                sendto(fd, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
            }
            if (answer_ == Answer::Forgeries) {
                continue;
            }
            const std::string right_mac;
            reply = Reply(request, secret_, 3, 0, &right_mac);
        }
        switch (answer_) {
        case Answer::Forgeries:
        case Answer::ForgeriesThenGood:
            break;
        // The request stays recorded but gets no answer.
        case Answer::Silent:
            continue;
        case Answer::Challenge:
            reply = Reply(request, secret_, 11);
            break;
        case Answer::FromOtherPort:
            reply = Reply(request, secret_, 2);
            fd = other_fd_;
            break;
        case Answer::WrongAuthenticator:
            reply = Reply(request, secret_ + "-other", 2);
            break;
        }
        sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
    }
}

std::vector<std::pair<int, std::string>> Attributes(const std::string &datagram)
{
    std::vector<std::pair<int, std::string>> attributes;
    // Walks type-length-value triples after the header; a length under 2 or one running past the
    // end stops the walk, so a truncated datagram yields only the attributes before the damage.
    // Type 1 with length 6 and value "abcd" gives (1, "abcd").
    for (size_t at = kHeader; at + 2 <= datagram.size();) {
        const size_t length = static_cast<unsigned char>(datagram[at + 1]);
        if (length < 2 || at + length > datagram.size()) {
            break;
        }
        attributes.emplace_back(static_cast<unsigned char>(datagram[at]), datagram.substr(at + 2, length - 2));
        at += length;
    }
    return attributes;
}

std::string RevealPassword(const std::string &hidden, const std::string &secret, const std::string &authenticator)
{
    std::string clear;
    std::string previous = authenticator;
    // Each 16-byte block is XORed with MD5 of the secret and the previous hidden block, the
    // authenticator for the first; a trailing partial block is ignored.
    for (size_t block = 0; block + 16 <= hidden.size(); block += 16) {
        const std::string pad = Md5(secret + previous);
        for (size_t i = 0; i < 16; ++i) {
            clear += static_cast<char>(hidden[block + i] ^ pad[i]);
        }
        previous = hidden.substr(block, 16);
    }
    // Zero padding is cut at the first NUL; without one, the whole text is returned.
    return clear.substr(0, clear.find('\0'));
}

int UnusedUdpPort()
{
    int port = 0;
    // The socket is closed before returning, so nothing in this process listens on the port handed
    // back.
    close(kvt::svctest::BindLoopback(SOCK_DGRAM, &port));
    return port;
}

} // namespace kvt::radtest
