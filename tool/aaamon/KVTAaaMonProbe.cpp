// The watchdog's probes.
#include "KVTAaaMonProbe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "KVTAaaMonShut.h"
#include "KVTProgram.h"

namespace {

// One entry of kMethods, mapping a name prefix to the probe it selects.
struct MethodRow {
    const char *prefix;  // compared over its own length only
    KVTAaaMonMethod method;
};

// In the order they are tried.
constexpr MethodRow kMethods[] = {
    {"PAP", KVTAaaMonMethod::Pap},   {"TLS", KVTAaaMonMethod::EapTls}, {"TTLS", KVTAaaMonMethod::Eap},
    {"PEAP", KVTAaaMonMethod::Eap},  {"LEAP", KVTAaaMonMethod::Eap},
};

// The EAP test program's own status for a login it could not try (its
// helper missing, a certificate unreadable).
constexpr int kEapNotTried = 5;

const char *Text(const char *value)
{
    return value != nullptr ? value : "";
}

} // namespace

KVTAaaMonMethod KVTAaaMonMethodOf(const char *auth_method)
{
    if (auth_method == nullptr) {
        return KVTAaaMonMethod::Unknown;
    }
    for (const MethodRow &row : kMethods) {
        // Only the prefix's own length is compared. For example, "TTLS" fails "PAP" and "TLS" (its
        // second character is 'T', not 'L') and matches the third row.
        if (strncmp(auth_method, row.prefix, strlen(row.prefix)) == 0) {
            return row.method;
        }
    }
    return KVTAaaMonMethod::Unknown;
}

int KVTAaaMonDictionaryDir(char *out, int size, const char *install_path)
{
    if (out == nullptr || size < 1) {
        return -1;
    }
    // snprintf returns the length it needed, so a result of at least size means the text was cut.
    // For example, with size 1024 an install_path of 1020 characters gives 1024, and the function
    // returns -1.
    const int length = snprintf(out, static_cast<size_t>(size), "%s/etc", Text(install_path));
    if (length < 0 || length >= size) {
        out[0] = '\0';
        return -1;
    }
    return length;
}

int KVTAaaMonEapCommand(char *out, int size, const aaamon_config_t &c, KVTAaaMonMethod method)
{
    // The numbers become text so they can be quoted as shell words, like the string settings.
    const std::string port = std::to_string(c.radius_port);
    const std::string iana = std::to_string(c.iana_code);
    const int length = KVTProgramShellCommand(
        out, size, Text(c.rad_eap_test_prog),
        {"-H", Text(c.radius_server), "-P", port.c_str(), "-S", Text(c.radius_shared_secret), "-u",
         Text(c.radius_username), "-p", Text(c.radius_password), "-e", Text(c.auth_method), "-m", "WPA-EAP", "-n",
         iana.c_str()});
    // The auth_method text goes in as -e just as configured, so a value such as "PEAP2" is passed
    // on with its trailing characters. Every method other than TLS stops after this first line.
    if (length < 0 || method != KVTAaaMonMethod::EapTls) {
        return length;
    }
    // TLS adds the certificates to the same line.
    const std::string line = out;
    return KVTProgramShellCommand(out, size, line.c_str(),
                                  {"-a", Text(c.ca_certificate_file), "-j", Text(c.user_certificate_file), "-k",
                                   Text(c.user_certificate_key_file)});
}

int KVTAaaMonEapCommandShown(char *out, int size, const aaamon_config_t &c, KVTAaaMonMethod method)
{
    // The masked strings live until the function returns, so the pointers that shown holds into
    // them stay valid for the one build; the caller's record is left unchanged.
    std::string secret = KVTProgramMasked(c.radius_shared_secret);
    std::string password = KVTProgramMasked(c.radius_password);
    aaamon_config_t shown = c;
    shown.radius_shared_secret = secret.data();
    shown.radius_password = password.data();
    return KVTAaaMonEapCommand(out, size, shown, method);
}

KVTAaaMonTried KVTAaaMonTry(const aaamon_config_t &c, KVTAaaMonMethod method, const char *eap_command, int *status)
{
    // Shutchkauthmon returns 0 for a verified reject, so any verified answer counts as alive here;
    // only -1 is a failed try.
    if (method == KVTAaaMonMethod::Pap) {
        return Shutchkauthmon(c.radius_server, c.radius_port, c.radius_shared_secret, c.radius_username,
                              c.radius_password, c.radius_calling_station_id) >= 0
                   ? KVTAaaMonTried::Alive
                   : KVTAaaMonTried::Failed;
    }
    // An empty line comes from a build that did not fit, or from one that never ran.
    if (eap_command == nullptr || eap_command[0] == '\0') {
        return KVTAaaMonTried::Failed;
    }
    // The raw status from system() is passed back for the caller's log line.
    const int result = system(eap_command);
    if (status != nullptr) {
        *status = result;
    }
    // A test program that could not run at all, or that reported its own status 5, is kept apart
    // from a failed login.
    if (KVTProgramCheckCommandRan(result) == 0 || WEXITSTATUS(result) == kEapNotTried) {
        return KVTAaaMonTried::NotTried;
    }
    return result == 0 ? KVTAaaMonTried::Alive : KVTAaaMonTried::Failed;
}
