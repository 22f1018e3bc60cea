// kvtotpmon's settings table, start-up checks and settings dump.
#include "KVTOtpMonConfig.h"

#include "KVTBaseErrLog.h"

// The record the table binds into; the loop, the start-up check and the dump all read it after
// KVTOtpMonReadConfigFile has filled it.
otpmon_config_t KVTOtpMonConfig;

namespace {

// RecordStatus fills the status template with exactly these three values, in this order, so the
// check refuses a template with any other count.
constexpr int kStatusValues = 3;  // status, time stamp, reason

// Each row binds a key to a field with the text used when the file leaves the key out; the start
// and stop commands default to programs under the install root.
const KVT_BASE_CONF_PARSER kvt_otpmon_list[] = {
    KVT_PROGRAM_DAEMON_ROWS(KVTOtpMonConfig.common, "kvtotpmon", "5", "2"),
    KVT_PROGRAM_DATABASE_ROWS(KVTOtpMonConfig.db, "database_"),
    {"otp_server_status_update_query", KVT_BASE_CONF_TYPE_STRING, 0, &KVTOtpMonConfig.otp_server_status_update_query,
     "update aaad_db_config set config_value = '%s', change_date = '%s', change_owner = '%s' where config_name = "
     "'otp_server_status'"},
    {"otp_server_ip", KVT_BASE_CONF_TYPE_STRING, 0, &KVTOtpMonConfig.otp_server_ip, "127.0.0.1"},
    {"otp_server_port", KVT_BASE_CONF_TYPE_INTEGER, 0, &KVTOtpMonConfig.otp_server_port, "54301"},
    {"otp_server_timeout", KVT_BASE_CONF_TYPE_INTEGER, 0, &KVTOtpMonConfig.otp_server_timeout, "3"},
    {"otp_start", KVT_BASE_CONF_TYPE_STRING, 0, &KVTOtpMonConfig.otp_start, KVT_PROGRAM_INSTALL_ROOT "/bin/otpstart"},
    {"otp_stop", KVT_BASE_CONF_TYPE_STRING, 0, &KVTOtpMonConfig.otp_stop, KVT_PROGRAM_INSTALL_ROOT "/bin/otpstop"},
    {nullptr, 0, 0, nullptr, nullptr},
};

} // namespace

KVT_BASE_CONF_SECTION *KVTOtpMonReadConfigFile(const char *path)
{
    return KVTProgramReadConfigFile(path, kvt_otpmon_list);
}

int KVTOtpMonCheckConfig(void)
{
    // Only the status template is checked, against the three values RecordStatus passes.
    return KVTProgramCheckTemplate("otp_server_status_update_query", KVTOtpMonConfig.otp_server_status_update_query,
                                   kStatusValues);
}

void KVTOtpMonDumpConfig(void)
{
    constexpr int kAll = KVT_BASE_ERR_LOG_LEVEL_ALL;
    const otpmon_config_t &c = KVTOtpMonConfig;
    // Common and database lines come first; otp_start and otp_stop are not dumped.
    KVTProgramDumpDaemonConfig(&c.common);
    KVTProgramDumpDatabaseConfig(&c.db);
    KVTBaseErrLogPrint(kAll, "otp_server_ip = [%s]", c.otp_server_ip);
    KVTBaseErrLogPrint(kAll, "otp_server_port = [%d]", c.otp_server_port);
    KVTBaseErrLogPrint(kAll, "otp_server_timeout = [%d]", c.otp_server_timeout);
    KVTBaseErrLogPrint(kAll, "otp_server_status_update_query = [%s]", c.otp_server_status_update_query);
}
