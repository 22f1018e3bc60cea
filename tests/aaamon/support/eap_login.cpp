/*
 * Builds the EAP logins the tests use against the test RADIUS server from environment variables
 * exported by the services script, optionally spoiled by one EapFault, and turns a login into
 * rad_eap_test command-line options or watchdog configuration text. ExpectHidden then checks that
 * program output never shows the login's secret or password lines.
 */
#include "eap_login.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fake_radius.h"
#include "program_process.h"
#include "service_support.h"
#include "watchdog_fixture.h"

namespace kvt::aaamontest {

using kvt::svctest::ServiceEnv;

namespace {

// The enterprise number the tests pass (-n); rad_eap_test only checks it.
constexpr int kEnterprise = 32473;

} // namespace

EapLogin TestLogin(const std::string &method, EapFault fault)
{
    EapLogin login;
    login.method = method;
    login.server = ServiceEnv("KVT_RADIUS_HOST");
    login.port = std::atoi(ServiceEnv("KVT_RADIUS_PORT").c_str());  // a missing one is already a failure
    login.secret = ServiceEnv("KVT_RADIUS_SECRET");
    // A TLS login authenticates with certificate files and carries a placeholder password; every
    // other method reads its user and password from variables named after it, so "PEAP" reads
    // KVT_EAP_PEAP_USER and KVT_EAP_PEAP_PASSWORD.
    if (method == "TLS") {
        login.user = ServiceEnv("KVT_EAP_TLS_USER");
        login.password = "unused-by-tls";
        login.ca_cert = ServiceEnv("KVT_EAP_CA_CERT");
        login.user_cert = ServiceEnv("KVT_EAP_TLS_CERT");
        login.user_key = ServiceEnv("KVT_EAP_TLS_KEY");
    } else {
        login.user = ServiceEnv(("KVT_EAP_" + method + "_USER").c_str());
        login.password = ServiceEnv(("KVT_EAP_" + method + "_PASSWORD").c_str());
    }
    // Each fault changes exactly one field of an otherwise working login, so a test's failure
    // points at that one field.
    switch (fault) {
    case EapFault::None:
        break;
    case EapFault::WrongPassword:
        login.password += "x";
        break;
    case EapFault::WrongSecret:
        login.secret += "x";
        break;
    case EapFault::OtherUser:
        // The PEAP user name stands in for a user whose name does not match the TLS certificate.
        login.user = ServiceEnv("KVT_EAP_PEAP_USER");
        break;
    case EapFault::ServerStopped:
        // The port comes from a socket bound and closed just before, so nothing answers on it.
        login.port = kvt::radtest::UnusedUdpPort();
        break;
    }
    return login;
}

std::vector<std::string> EapOptions(const EapLogin &login)
{
    // Options go in flag/value pairs; the TLS certificate options are appended only for method
    // TLS.
    std::vector<std::string> options = {"-H", login.server, "-P", std::to_string(login.port), "-S", login.secret,
                                        "-u", login.user,   "-p", login.password, "-e", login.method,
                                        "-m", "WPA-EAP",    "-n", std::to_string(kEnterprise)};
    if (login.method == "TLS") {
        options.insert(options.end(), {"-a", login.ca_cert, "-j", login.user_cert, "-k", login.user_key});
    }
    return options;
}

std::string EapConfig(const EapLogin &login)
{
    // Text values go through ConfigText while the method and the numbers are written as they are,
    // one key = value per line, each ending with a newline.
    std::string config = "auth_method = " + login.method + "\nserver = " + ConfigText(login.server) +
                         "\nport = " + std::to_string(login.port) + "\nshared_secret = " + ConfigText(login.secret) +
                         "\nusername = " + ConfigText(login.user) + "\npassword = " + ConfigText(login.password) +
                         "\niana_code = " + std::to_string(kEnterprise) + "\n";
    if (login.method == "TLS") {
        config += "ca_certificate_file = " + ConfigText(login.ca_cert) + "\nuser_certificate_file = " +
                  ConfigText(login.user_cert) + "\nuser_certificate_key_file = " + ConfigText(login.user_key) + "\n";
    }
    return config;
}

void ExpectHidden(const std::vector<std::string> &texts, const EapLogin &login)
{
    // The secret is checked at any length; the password is split into lines and only lines of four
    // characters or more are checked, so for "ab\nsecretline" only "secretline" is looked for.
    std::vector<std::string> hidden = {login.secret};
    for (const std::string &line : kvt::svctest::Lines(login.password)) {
        if (line.size() >= 4) {
            hidden.push_back(line);
        }
    }
    for (const std::string &text : texts) {
        for (const std::string &value : hidden) {
            EXPECT_EQ(kvt::progtest::CountOf(text, value), 0) << value << " shown in:\n" << text;
        }
    }
}

} // namespace kvt::aaamontest
