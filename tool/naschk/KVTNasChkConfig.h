// kvtnaschk's settings: the record, its table, and what start-up does with
// them (read and bind, refuse unusable values, dump).
#ifndef KVT_NASCHK_CONFIG_H
#define KVT_NASCHK_CONFIG_H

#include "KVTBaseConfParse.h"
#include "KVTProgram.h"
#include "KVTProgramDatabase.h"

struct naschk_config_t {
    KVT_PROGRAM_DAEMON_CONFIG common;
    KVT_PROGRAM_DATABASE_CONFIG db;
    char *nas_select_query;         // lists the addresses: first column of each row
    char *nas_success_update_query; // one "%s": the address of a NAS that answered
    char *nas_fail_update_query;    // one "%s": the address of a NAS that did not
    char *nas_check_command;        // run with the address as its last word
};

extern naschk_config_t KVTNasChkConfig;

// Reads and binds the configuration file. Returns the tree; null when the
// file cannot be read or bound (nothing left allocated).
KVT_BASE_CONF_SECTION *KVTNasChkReadConfigFile(const char *path);

// Refuses settings the loop cannot use safely. Returns 0; -1 after logging each.
int KVTNasChkCheckConfig(void);

// Logs the program's lines of the settings dump.
void KVTNasChkDumpConfig(void);

#endif
