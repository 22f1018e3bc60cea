/*
 * Holds the environment and socket helpers shared by the watchdog and LDAP tool tests. ServiceEnv
 * reads a variable the services script exports and turns its absence into a test failure;
 * ScopedEnv sets variables while it lives and puts the old state back in its destructor.
 */
#include "service_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace kvt::svctest {

std::string ServiceEnv(const char *name)
{
    const char *value = getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: start the test services (scripts/services) and source env.sh";
        return "";
    }
    return value;
}

int BindLoopback(int type, int *port)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port, which getsockname reports back.
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    if (port != nullptr) {
        *port = ntohs(address.sin_port);
    }
    return fd;
}

ScopedEnv::ScopedEnv(const std::map<std::string, std::string> &values)
{
    for (const auto &[name, value] : values) {
        const char *old = getenv(name.c_str());
        // Records whether the variable existed, so the destructor can tell an unset variable from
        // one set to the empty string.
        saved_[name] = {old != nullptr, old != nullptr ? old : ""};
        setenv(name.c_str(), value.c_str(), 1);
    }
}

ScopedEnv::~ScopedEnv()
{
    for (const auto &[name, old] : saved_) {
        // Variables that existed get their old value back; the others are removed, leaving the
        // environment as before.
        if (old.first) {
            setenv(name.c_str(), old.second.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace kvt::svctest
