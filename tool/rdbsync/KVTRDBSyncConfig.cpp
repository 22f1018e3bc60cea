// kvtrdbsync's settings table (56 rows) and start-up checks.
#include "KVTRDBSyncConfig.h"

#include "KVTProgram.h"

// The record the table binds into; the run reads it only after KVTRDBSyncReadConfigFile has filled
// it.
rdbsync_config_t rdbsync_config;

// Each optional column becomes a string row defaulting to empty, and an empty value leaves that
// column out of the select and of every statement.
#define KVT_RDBSYNC_ROW(name) {#name, KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.name, ""},
// The entry keeps the field's address, not its value, so reading through it after the file is read
// sees the bound setting.
#define KVT_RDBSYNC_COLUMN(name) {#name, &rdbsync_config.name},

// Built from the same list as the record's fields and the table's rows, so the keys keep the
// list's order, which the source select's column order relies on.
const RDBSyncOptionalColumn kRDBSyncOptionalColumns[] = {KVT_RDBSYNC_OPTIONAL_COLUMNS(KVT_RDBSYNC_COLUMN)};
// Twenty-three entries, one for each name in the list.
const int kRDBSyncOptionalColumnCount = sizeof kRDBSyncOptionalColumns / sizeof kRDBSyncOptionalColumns[0];

namespace {

// The source socket is held for the streamed select through the whole run.
constexpr int kMinimumSourcePool = 1;
// The seed is read on a second socket while the row socket is already held, so a pool of one could
// not give it.
constexpr int kMinimumTargetPool = 2;  // one held for the rows, one for the seed

// Every template defaults to empty, so CheckStatement refuses each one the run needs until the
// file sets it.
const KVT_BASE_CONF_PARSER rdbsync_conf_parser[] = {
    {"install_path", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.install_path, KVT_PROGRAM_INSTALL_ROOT},
    {"log_level", KVT_BASE_CONF_TYPE_INTEGER, 0, &rdbsync_config.log_level, "3"},
    KVT_PROGRAM_DATABASE_ROWS(rdbsync_config.s_db, "s_db_"),
    KVT_PROGRAM_DATABASE_ROWS(rdbsync_config.t_db, "t_db_"),
    {"member", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.member, ""},
    {"user_name", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.user_name, ""},
    {"user_password", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.user_password, ""},
    KVT_RDBSYNC_OPTIONAL_COLUMNS(KVT_RDBSYNC_ROW)
    {"ext_flag", KVT_BASE_CONF_TYPE_INTEGER, 0, &rdbsync_config.ext_flag, "1"},
    {"sync_flag", KVT_BASE_CONF_TYPE_INTEGER, 0, &rdbsync_config.sync_flag, "1"},
    {"sync_flag_policy_name_value", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.sync_flag_policy_name_value, ""},
    {"pw_update_flag", KVT_BASE_CONF_TYPE_INTEGER, 0, &rdbsync_config.pw_update_flag, "1"},
    {"check_pw_encode", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.check_pw_encode, "none"},
    {"s_db_select_query", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.s_db_select_query, ""},
    {"t_db_update_query", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.t_db_update_query, ""},
    {"t_db_insert_query", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.t_db_insert_query, ""},
    {"t_db_delete_query", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.t_db_delete_query, ""},
    {"t_db_delete1_query", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.t_db_delete1_query, ""},
    {"t_db_delete2_query", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.t_db_delete2_query, ""},
    {"pw_seed_select_query", KVT_BASE_CONF_TYPE_STRING, 0, &rdbsync_config.pw_seed_select_query, ""},
    {nullptr, 0, 0, nullptr, nullptr},
};

// A template the run will fill: exactly its placeholders, and not empty.
int CheckStatement(const char *key, const char *tmpl, int placeholders)
{
    // An empty template is refused before its placeholders are counted.
    if (tmpl == nullptr || tmpl[0] == '\0') {
        return KVTProgramRefuseSetting("%s must not be empty", key);
    }
    return KVTProgramCheckTemplate(key, tmpl, placeholders);
}

} // namespace

KVT_BASE_CONF_SECTION *KVTRDBSyncReadConfigFile(const char *path)
{
    return KVTProgramReadConfigFile(path, rdbsync_conf_parser);
}

int KVTRDBSyncCheckConfig(void)
{
    const rdbsync_config_t &c = rdbsync_config;
    int result = 0;
    // Results are OR-ed so every check still runs and logs its own line; -1 has every bit set, so
    // one refusal makes the whole result -1.
    result |= CheckStatement("pw_seed_select_query", c.pw_seed_select_query, 0);
    // One column list for the select, assignments and user name for the update, column and value
    // lists for the insert, as the run fills them.
    result |= CheckStatement("s_db_select_query", c.s_db_select_query, 1);
    result |= CheckStatement("t_db_update_query", c.t_db_update_query, 2);
    result |= CheckStatement("t_db_insert_query", c.t_db_insert_query, 2);
    // Delete templates are checked only for the sync_flag that runs them, as in ApplyDeletePolicy;
    // any other flag checks none.
    if (c.sync_flag == 1) {
        result |= CheckStatement("t_db_delete_query", c.t_db_delete_query, 1);
        result |= CheckStatement("t_db_delete1_query", c.t_db_delete1_query, 0);
    } else if (c.sync_flag == 2) {
        result |= CheckStatement("t_db_delete2_query", c.t_db_delete2_query, 1);
    }
    result |= KVTProgramCheckPoolSize("s_db_connect_pool_no", c.s_db.connect_pool_no, kMinimumSourcePool);
    result |= KVTProgramCheckPoolSize("t_db_connect_pool_no", c.t_db.connect_pool_no, kMinimumTargetPool);
    return result;
}
