// kvtotpmon's settings: the record, its table, and what start-up does with
// them (read and bind, refuse unusable values, dump).
#ifndef KVT_OTPMON_CONFIG_H
#define KVT_OTPMON_CONFIG_H

#include "KVTBaseConfParse.h"
#include "KVTProgram.h"
#include "KVTProgramDatabase.h"

struct otpmon_config_t {
    KVT_PROGRAM_DAEMON_CONFIG common;  // user and group are read, not used
    KVT_PROGRAM_DATABASE_CONFIG db;
    char *otp_server_status_update_query;  // three "%s": status, time stamp, reason
    char *otp_server_ip;
    int otp_server_port;
    int otp_server_timeout;  // handed to the health call as it is
    char *otp_start;         // starts the OTP server (run through the shell unchanged)
    char *otp_stop;          // stops it
};

extern otpmon_config_t KVTOtpMonConfig;

// Reads and binds the configuration file. Returns the tree; null when the
// file cannot be read or bound (nothing left allocated).
KVT_BASE_CONF_SECTION *KVTOtpMonReadConfigFile(const char *path);

// Refuses settings the loop cannot use safely. Returns 0; -1 after logging each.
int KVTOtpMonCheckConfig(void);

// Logs the program's lines of the settings dump.
void KVTOtpMonDumpConfig(void);

#endif
