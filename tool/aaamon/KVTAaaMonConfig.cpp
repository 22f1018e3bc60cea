// kvtaaamon's settings table, start-up checks and settings dump.
#include "KVTAaaMonConfig.h"

#include <cstring>

#include "KVTAaaMonProbe.h"
#include "KVTBaseErrLog.h"

// The one settings record: every row of aaamon_list fills one of its fields, and the loop, the
// start-up checks, the dump and the probes all read it from here.
aaamon_config_t KVTAaaMonConfig;

namespace {

// Port 0 passes the range check on purpose: the PAP probe resolves it later from the services
// entry or 1812.
constexpr int kMaxPort = 65535;
// radius_timeout is in milliseconds and a PAP try waits up to radius_retries times it, so the
// defaults of 5 and 3000 allow 15 seconds per try and up to 45 seconds over the three tries.
constexpr int kMaxTimeoutMs = 600000;    // ten minutes per send is already no watchdog

// An IANA private enterprise number the EAP test program passes on (-n):
// 32473 is the number set aside for documentation and examples (RFC 5612).
#define KVT_AAAMON_IANA_CODE "32473"

// Each row gives a key, its type, the field it fills and the default text used when the key is
// absent; the all-null row ends the table, and email_file has no default, so no mail is sent
// unless it is set.
const KVT_BASE_CONF_PARSER aaamon_list[] = {
    KVT_PROGRAM_DAEMON_ROWS(KVTAaaMonConfig.common, "kvtaaamon", "10", "3"),
    {"enable_ipv6", KVT_BASE_CONF_TYPE_BOOLEAN, 0, &KVTAaaMonConfig.enable_ipv6, "no"},
    {"radius_startup_script", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.rad_start, "${install_path}/bin/kvtstart"},
    {"radius_stop_script", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.rad_stop, "${install_path}/bin/kvtstop"},
    {"email_file", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.email_file, nullptr},
    {"server", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.radius_server, "127.0.0.1"},
    {"port", KVT_BASE_CONF_TYPE_INTEGER, 0, &KVTAaaMonConfig.radius_port, "1812"},
    {"shared_secret", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.radius_shared_secret, "mervosk"},
    {"username", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.radius_username, "radius"},
    {"password", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.radius_password, "vob5ekri"},
    {"calling_station_id", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.radius_calling_station_id, "000000000000"},
    {"auth_method", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.auth_method, "PAP"},
    {"iana_code", KVT_BASE_CONF_TYPE_INTEGER, 0, &KVTAaaMonConfig.iana_code, KVT_AAAMON_IANA_CODE},
    {"rad_eap_test_prog", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.rad_eap_test_prog,
     "${install_path}/bin/rad_eap_test"},
    {"ca_certificate_file", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.ca_certificate_file,
     "${install_path}/etc/ssl/cacert.pem"},
    {"user_certificate_file", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.user_certificate_file,
     "${install_path}/etc/ssl/radius-cert.pem"},
    {"user_certificate_key_file", KVT_BASE_CONF_TYPE_STRING, 0, &KVTAaaMonConfig.user_certificate_key_file,
     "${install_path}/etc/ssl/radius-key.pem"},
    {"radius_retries", KVT_BASE_CONF_TYPE_INTEGER, 0, &KVTAaaMonConfig.radius_retries, "5"},
    {"radius_timeout", KVT_BASE_CONF_TYPE_INTEGER, 0, &KVTAaaMonConfig.radius_timeout, "3000"},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Null and "" both count as an unset string setting.
bool Empty(const char *text)
{
    return text == nullptr || text[0] == '\0';
}

// Gives %s a string even for an unset setting.
const char *Text(const char *value)
{
    return value != nullptr ? value : "";
}

} // namespace

// Binds aaamon_list to the file at path and hands the resulting tree (or null) straight back.
KVT_BASE_CONF_SECTION *KVTAaaMonReadConfigFile(const char *path)
{
    return KVTProgramReadConfigFile(path, aaamon_list);
}

// Every check runs even after one has failed, so a single start logs all the bad settings at once;
// result keeps the value of the last refusal. For example, port 70000 is refused here, while port
// 0 passes.
int KVTAaaMonCheckConfig(void)
{
    const aaamon_config_t &c = KVTAaaMonConfig;
    int result = 0;
    if (c.radius_port < 0 || c.radius_port > kMaxPort) {
        result = KVTProgramRefuseSetting("port[%d] is not a UDP port (0 to %d)", c.radius_port, kMaxPort);
    }
    // With 0 retries the send loop in Shutsendpacket would never send, so every PAP try would fail
    // and the server would be restarted on every pass.
    if (c.radius_retries < 1) {
        result = KVTProgramRefuseSetting("radius_retries[%d] must be at least 1", c.radius_retries);
    }
    if (c.radius_timeout < 1 || c.radius_timeout > kMaxTimeoutMs) {
        result = KVTProgramRefuseSetting("radius_timeout[%d] must be 1 to %d milliseconds", c.radius_timeout,
                                         kMaxTimeoutMs);
    }
    // Without these every probe fails, and a healthy server would be
    // restarted on every pass.
    if (Empty(c.radius_server)) {
        result = KVTProgramRefuseSetting("server must not be empty");
    }
    if (Empty(c.radius_shared_secret)) {
        result = KVTProgramRefuseSetting("shared_secret must not be empty");
    }
    // line is only scratch space: only whether each result fits matters, since the loop builds the
    // dictionary directory and the EAP line again into buffers of the same size and does not check
    // the result.
    char line[KVT_AAAMON_LINE_SIZE];
    if (KVTAaaMonDictionaryDir(line, sizeof line, c.common.install_path) < 0) {
        result = KVTProgramRefuseSetting("install_path is too long for the dictionary directory (%d bytes)",
                                         KVT_AAAMON_LINE_SIZE);
    }
    // An unknown method is not refused here; the loop logs it on every pass instead. The length
    // check uses the real secret and password, because those are what the loop's command line
    // holds.
    const KVTAaaMonMethod method = KVTAaaMonMethodOf(c.auth_method);
    if (method != KVTAaaMonMethod::Pap && method != KVTAaaMonMethod::Unknown &&
        KVTAaaMonEapCommand(line, sizeof line, c, method) < 0) {
        result = KVTProgramRefuseSetting("the EAP test command line does not fit %d bytes", KVT_AAAMON_LINE_SIZE);
    }
    return result;
}

// Secrets go through KVTProgramDumpSecret instead of being printed as they stand; other strings go
// through Text so that unset values print as empty.
void KVTAaaMonDumpConfig(void)
{
    constexpr int kAll = KVT_BASE_ERR_LOG_LEVEL_ALL;
    const aaamon_config_t &c = KVTAaaMonConfig;
    KVTBaseErrLogPrint(kAll, "interval_time[%d]", c.common.interval_time);
    KVTBaseErrLogPrint(kAll, "install_path[%s]", Text(c.common.install_path));
    KVTBaseErrLogPrint(kAll, "pid_file[%s]", Text(c.common.pid_file));
    KVTBaseErrLogPrint(kAll, "debug_level[%d]", c.common.debug_level);
    KVTBaseErrLogPrint(kAll, "debug_file[%s]", Text(c.common.debug_file));
    KVTBaseErrLogPrint(kAll, "debug_file_size[%d]", c.common.debug_file_size);
    // The integer flag is shown as yes or no, matching the form the table reads it in.
    KVTBaseErrLogPrint(kAll, "enable_ipv6[%s]", c.enable_ipv6 != 0 ? "yes" : "no");
    KVTBaseErrLogPrint(kAll, "radius_startup_script[%s]", Text(c.rad_start));
    KVTBaseErrLogPrint(kAll, "radius_stop_script[%s]", Text(c.rad_stop));
    KVTBaseErrLogPrint(kAll, "server[%s]", Text(c.radius_server));
    KVTBaseErrLogPrint(kAll, "port[%d]", c.radius_port);
    KVTProgramDumpSecret("shared_secret[%s]", c.radius_shared_secret);
    KVTBaseErrLogPrint(kAll, "username[%s]", Text(c.radius_username));
    KVTProgramDumpSecret("password[%s]", c.radius_password);
    KVTBaseErrLogPrint(kAll, "calling_station_id[%s]", Text(c.radius_calling_station_id));
    KVTBaseErrLogPrint(kAll, "auth_method[%s]", Text(c.auth_method));
    KVTBaseErrLogPrint(kAll, "iana_code[%d]", c.iana_code);
    KVTBaseErrLogPrint(kAll, "rad_eap_test_prog[%s]", Text(c.rad_eap_test_prog));
    KVTBaseErrLogPrint(kAll, "ca_certificate_file[%s]", Text(c.ca_certificate_file));
    KVTBaseErrLogPrint(kAll, "user_certificate_file[%s]", Text(c.user_certificate_file));
    KVTBaseErrLogPrint(kAll, "user_certificate_key_file[%s]", Text(c.user_certificate_key_file));
    KVTBaseErrLogPrint(kAll, "radius_retries[%d]", c.radius_retries);
    KVTBaseErrLogPrint(kAll, "radius_timeout[%d]", c.radius_timeout);
}
