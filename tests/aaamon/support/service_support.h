// What the watchdog's and the LDAP tool's tests add to the program tests'
// support (tests/programs/support): where the test servers are, loopback
// sockets, environment for child programs, and lines of a text.
#ifndef KVT_TEST_SERVICE_SUPPORT_H
#define KVT_TEST_SERVICE_SUPPORT_H

#include <map>
#include <string>
#include <vector>

namespace kvt::svctest {

// The value of an environment variable the services script exports; a test
// failure (never a skip) when it is missing.
std::string ServiceEnv(const char *name);

// A socket of type (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 on a port
// the system picks; *port gets that port when port is not null.
int BindLoopback(int type, int *port);

// Sets environment variables for the child programs started while it lives
// (they inherit this process's environment); the old values come back after.
class ScopedEnv {
public:
    explicit ScopedEnv(const std::map<std::string, std::string> &values);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::map<std::string, std::pair<bool, std::string>> saved_;  // name: (was set, old value)
};

// The lines of text (without their newlines).
std::vector<std::string> Lines(const std::string &text);

} // namespace kvt::svctest

#endif
