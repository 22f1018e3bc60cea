#include "fake_radius.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "service_support.h"

namespace kvt::radtest {

namespace {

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
    fd_ = kvt::svctest::BindLoopback(SOCK_DGRAM, &port_);
    other_fd_ = kvt::svctest::BindLoopback(SOCK_DGRAM, nullptr);
    thread_ = std::thread([this] { Serve(); });
}

FakeRadius::~FakeRadius()
{
    stop_ = true;
    thread_.join();
    close(fd_);
    close(other_fd_);
}

std::vector<std::string> FakeRadius::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string FakeRadius::Reply(const std::string &request, const std::string &secret, uint8_t code) const
{
    std::string reply(kHeader, '\0');
    reply[0] = static_cast<char>(code);
    reply[1] = request[1];
    reply[2] = 0;
    reply[3] = static_cast<char>(kHeader);
    const std::string authenticator = request.substr(4, 16);
    const std::string signed_part = reply.substr(0, 4) + authenticator + secret;
    reply.replace(4, 16, Md5(signed_part));
    return reply;
}

void FakeRadius::Serve()
{
    while (!stop_) {
        pollfd wait = {fd_, POLLIN, 0};
        if (poll(&wait, 1, 50) != 1) {
            continue;
        }
        char buffer[4096];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (got < static_cast<ssize_t>(kHeader)) {
            continue;
        }
        const std::string request(buffer, static_cast<size_t>(got));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        std::string reply;
        int fd = fd_;
        switch (answer_) {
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
    for (size_t block = 0; block + 16 <= hidden.size(); block += 16) {
        const std::string pad = Md5(secret + previous);
        for (size_t i = 0; i < 16; ++i) {
            clear += static_cast<char>(hidden[block + i] ^ pad[i]);
        }
        previous = hidden.substr(block, 16);
    }
    return clear.substr(0, clear.find('\0'));
}

int UnusedUdpPort()
{
    int port = 0;
    close(kvt::svctest::BindLoopback(SOCK_DGRAM, &port));
    return port;
}

} // namespace kvt::radtest
