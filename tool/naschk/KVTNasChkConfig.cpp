// kvtnaschk's settings table, start-up checks and settings dump.
#include "KVTNasChkConfig.h"

#include "KVTBaseErrLog.h"

naschk_config_t KVTNasChkConfig;

namespace {

// Checked against database_connect_pool_no in KVTNasChkCheckConfig.
constexpr int kMinimumPool = 2;  // the select keeps one connection while each update takes another

// The default select leaves out 'ANY' rows, which CheckAll also skips. Each update template takes
// one "%s", filled by RecordNas with the address after KVTProgramSqlLiteral. CheckNas gives the
// check command the address as one shell word.
const KVT_BASE_CONF_PARSER kvt_naschk_list[] = {
    KVT_PROGRAM_DAEMON_ROWS(KVTNasChkConfig.common, "kvtnaschk", "5", "2"),
    KVT_PROGRAM_DATABASE_ROWS(KVTNasChkConfig.db, "database_"),
    {"nas_select_query", KVT_BASE_CONF_TYPE_STRING, 0, &KVTNasChkConfig.nas_select_query,
     "select nas_ip_address from nas where nas_ip_address <> 'ANY'"},
    {"nas_success_update_query", KVT_BASE_CONF_TYPE_STRING, 0, &KVTNasChkConfig.nas_success_update_query,
     "update nas set status = '2' where nas_ip_address = '%s'"},
    {"nas_fail_update_query", KVT_BASE_CONF_TYPE_STRING, 0, &KVTNasChkConfig.nas_fail_update_query,
     "update nas set status = '4' where nas_ip_address = '%s'"},
    {"nas_check_command", KVT_BASE_CONF_TYPE_STRING, 0, &KVTNasChkConfig.nas_check_command, "/bin/ping -c 3"},
    {nullptr, 0, 0, nullptr, nullptr},
};

} // namespace

KVT_BASE_CONF_SECTION *KVTNasChkReadConfigFile(const char *path)
{
    return KVTProgramReadConfigFile(path, kvt_naschk_list);
}

int KVTNasChkCheckConfig(void)
{
    const naschk_config_t &c = KVTNasChkConfig;
    int result = 0;
    // The template and pool checks are OR-ed into the result; the emptiness checks below overwrite
    // it only when they refuse.
    result |= KVTProgramCheckTemplate("nas_success_update_query", c.nas_success_update_query, 1);
    result |= KVTProgramCheckTemplate("nas_fail_update_query", c.nas_fail_update_query, 1);
    // Fewer than kMinimumPool connections is refused.
    result |= KVTProgramCheckPoolSize("database_connect_pool_no", c.db.connect_pool_no, kMinimumPool);
    // Without a command the address itself would be what the shell runs.
    if (c.nas_check_command == nullptr || c.nas_check_command[0] == '\0') {
        result = KVTProgramRefuseSetting("nas_check_command must not be empty");
    }
    // An empty select would leave CheckAll with no statement to run.
    if (c.nas_select_query == nullptr || c.nas_select_query[0] == '\0') {
        result = KVTProgramRefuseSetting("nas_select_query must not be empty");
    }
    return result;
}

void KVTNasChkDumpConfig(void)
{
    // Logged at the ALL level so the dump appears at any configured log level.
    constexpr int kAll = KVT_BASE_ERR_LOG_LEVEL_ALL;
    const naschk_config_t &c = KVTNasChkConfig;
    KVTProgramDumpDaemonConfig(&c.common);
    KVTProgramDumpDatabaseConfig(&c.db);
    KVTBaseErrLogPrint(kAll, "nas_select_query = [%s]", c.nas_select_query);
    KVTBaseErrLogPrint(kAll, "nas_success_update_query = [%s]", c.nas_success_update_query);
    KVTBaseErrLogPrint(kAll, "nas_fail_update_query = [%s]", c.nas_fail_update_query);
    KVTBaseErrLogPrint(kAll, "nas_check_command = [%s]", c.nas_check_command);
}
