// The EAP test logins of the test FreeRADIUS (scripts/services), one per
// method, and the faults the tests give them.
#ifndef KVT_TEST_EAP_LOGIN_H
#define KVT_TEST_EAP_LOGIN_H

#include <string>
#include <vector>

namespace kvt::aaamontest {

enum class EapFault {
    None,
    WrongPassword,
    WrongSecret,
    OtherUser,     // a user name the TLS certificate was not made for
    ServerStopped  // a loopback port nothing answers on
};

struct EapLogin {
    std::string method;  // PEAP, TTLS or TLS
    std::string server, secret, user, password;
    int port = 0;
    std::string ca_cert, user_cert, user_key;  // TLS only
};

// The test server's login for method, with fault applied.
EapLogin TestLogin(const std::string &method, EapFault fault = EapFault::None);

// rad_eap_test's options for the login, as the watchdog passes them.
std::vector<std::string> EapOptions(const EapLogin &login);

// The watchdog's configuration lines for an EAP probe with the login.
std::string EapConfig(const EapLogin &login);

// A test failure for each text that shows the login's secret or a line of
// its password (of four characters or more: shorter ones occur anywhere).
void ExpectHidden(const std::vector<std::string> &texts, const EapLogin &login);

} // namespace kvt::aaamontest

#endif
