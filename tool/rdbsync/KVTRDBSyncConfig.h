// kvtrdbsync's settings: the record, its table and the start-up checks.
#ifndef KVT_RDBSYNC_CONFIG_H
#define KVT_RDBSYNC_CONFIG_H

#include "KVTBaseConfParse.h"
#include "KVTProgramDatabase.h"

// The optional columns, in table order: a non-empty value names the source
// column that feeds the target column named like the key.
#define KVT_RDBSYNC_OPTIONAL_COLUMNS(X)                                                                      \
    X(dept_name) X(user_private_no) X(user_ip_address) X(user_mac_address) X(user_max_session)              \
    X(user_real_name) X(user_policy_profile_name) X(time_control_policy) X(volume_control_policy)            \
    X(attribute_control_policy) X(location_control_policy) X(vlan_id) X(start_date) X(end_date)             \
    X(user_email_address) X(phone_number) X(note) X(user_status) X(extra_column1) X(extra_column2)          \
    X(extra_column3) X(extra_column4) X(extra_column5)

#define KVT_RDBSYNC_FIELD(name) char *name;

struct rdbsync_config_t {
    char *install_path;
    int log_level;
    KVT_PROGRAM_DATABASE_CONFIG s_db;  // source
    KVT_PROGRAM_DATABASE_CONFIG t_db;  // target (the AAA database)
    char *member;         // source table, for the templates' "${member}"
    char *user_name;      // source column of the user name
    char *user_password;  // source column of the password
    KVT_RDBSYNC_OPTIONAL_COLUMNS(KVT_RDBSYNC_FIELD)
    int ext_flag;         // accepted, not used
    int sync_flag;        // 1: delete and delete1 statements; 2: delete2 statement; else none
    char *sync_flag_policy_name_value;
    int pw_update_flag;   // 0: an update keeps the stored password
    char *check_pw_encode;  // "hexa", "base64", anything else none
    char *s_db_select_query;   // one "%s": the optional column list
    char *t_db_update_query;   // two "%s": assignment list, user name
    char *t_db_insert_query;   // two "%s": column list, value list
    char *t_db_delete_query;   // one "%s": the run's time stamp
    char *t_db_delete1_query;  // no placeholder
    char *t_db_delete2_query;  // one "%s": the run's time stamp
    char *pw_seed_select_query;  // no placeholder; first column of the first row
};

extern rdbsync_config_t rdbsync_config;

// One optional column: its key (the target column) and its setting.
struct RDBSyncOptionalColumn {
    const char *key;
    char *const *source;  // the setting: the source column, empty when not used
};

extern const RDBSyncOptionalColumn kRDBSyncOptionalColumns[];
extern const int kRDBSyncOptionalColumnCount;

// Reads and binds the configuration file. Returns the tree; null when the
// file cannot be read or bound (nothing left allocated).
KVT_BASE_CONF_SECTION *KVTRDBSyncReadConfigFile(const char *path);

// Refuses templates with other placeholders than their own and pools that
// are too small. Returns 0; -1 after logging each.
int KVTRDBSyncCheckConfig(void);

#endif
