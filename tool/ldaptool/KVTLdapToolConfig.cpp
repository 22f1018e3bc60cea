// kvt_ldaptool's settings table, options and start-up checks.
#include "KVTLdapToolConfig.h"
#include "KVTLdapToolText.h"

#include "KVTProgram.h"

// Filled by the table below when read_config binds a file; KVTLdapToolRun and its helpers read it
// afterwards.
ldaptool_config_t config;
KVTLdapToolOptions ldaptool_options;

namespace {

// Expands each label of KVT_LDAPTOOL_REPORT_ATTRS into a row for the key "<label>_attr" with no
// default, so a key left out of the file leaves its field null and Report only logs it at debug
// level.
#define KVT_LDAPTOOL_REPORT_ROW(label) \
    {#label "_attr", KVT_BASE_CONF_TYPE_STRING, 0, &config.label##_attr, nullptr},

// Each row binds one key to a field of config, with its default as text; the all-null row ends the
// table for the parser.
const KVT_BASE_CONF_PARSER conf_parser[] = {
    {"install_path", KVT_BASE_CONF_TYPE_STRING, 0, &config.install_path, KVT_PROGRAM_INSTALL_ROOT},
    {"log_level", KVT_BASE_CONF_TYPE_INTEGER, 0, &config.log_level, "3"},
    {"server", KVT_BASE_CONF_TYPE_STRING, 0, &config.server, "localhost"},
    {"port", KVT_BASE_CONF_TYPE_INTEGER, 0, &config.port, "389"},
    {"tls_mode", KVT_BASE_CONF_TYPE_BOOLEAN, 0, &config.tls_mode, "no"},
    {"identity", KVT_BASE_CONF_TYPE_STRING, 0, &config.identity, "admin"},
    {"password", KVT_BASE_CONF_TYPE_STRING, 0, &config.password, "qorbex"},
    {"basedn", KVT_BASE_CONF_TYPE_STRING, 0, &config.basedn, "o=org, c=ua"},
    {"filter", KVT_BASE_CONF_TYPE_STRING, 0, &config.filter, "(cn=%s)"},
    {"user_dn_mode", KVT_BASE_CONF_TYPE_BOOLEAN, 0, &config.user_dn_mode, "yes"},
    {"userpassword_attr", KVT_BASE_CONF_TYPE_STRING, 0, &config.userpassword_attr, nullptr},
    KVT_LDAPTOOL_REPORT_ATTRS(KVT_LDAPTOOL_REPORT_ROW)
    {nullptr, 0, 0, nullptr, nullptr},
};

constexpr int kMaxPort = 65535;

} // namespace

KVT_BASE_CONF_SECTION *read_config(const char *path)
{
    return KVTProgramReadConfigFile(path, conf_parser);
}

// A null value is stored as "", the same as an option not given, so the checks and the run treat
// it as absent.
int KVTLdapToolOption(int letter, const char *value)
{
    switch (letter) {
    case 'u':
        ldaptool_options.user = value != nullptr ? value : "";
        return 1;
    case 'n':
        ldaptool_options.new_password = value != nullptr ? value : "";
        return 1;
    default:
        return 0;
    }
}

int KVTLdapToolCheckConfig(void)
{
    // The template check's result starts the tally. Each later refusal overwrites it, and a check
    // that passes leaves it unchanged, so a failure anywhere is kept in the return value.
    int result = KVTProgramCheckTemplate("filter", config.filter, 1);
    if (config.port < 1 || config.port > kMaxPort) {
        result = KVTProgramRefuseSetting("port[%d] is not a TCP port (1 to %d)", config.port, kMaxPort);
    }
    if (ldaptool_options.user.size() > kLdapToolMaxUser) {
        result = KVTProgramRefuseSetting("-u value is longer than %zu characters", kLdapToolMaxUser);
    }
    if (ldaptool_options.new_password.size() > kLdapToolMaxPassword) {
        result = KVTProgramRefuseSetting("-n value is longer than %zu characters", kLdapToolMaxPassword);
    } else if (!ldaptool_options.new_password.empty()) {
        const std::string charset = KVTLdapToolInputCharset();
        // Example: under a UTF-8 locale, -n "ab" becomes "\"ab\"" in UTF-16LE, 8 bytes.
        auto value = KVTLdapToolPasswordValue(ldaptool_options.new_password, charset);
        if (value) {
            ldaptool_options.new_password_value = std::move(*value);
        } else {
            result = KVTProgramRefuseSetting("-n value is not valid %s text", charset.c_str());
        }
    }
    return result;
}
