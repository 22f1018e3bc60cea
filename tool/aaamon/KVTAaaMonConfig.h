// kvtaaamon's settings: the record, its table, and what start-up does with
// them (read and bind, refuse unusable values, dump).
#ifndef KVT_AAAMON_CONFIG_H
#define KVT_AAAMON_CONFIG_H

#include "KVTBaseConfParse.h"
#include "KVTProgram.h"

struct aaamon_config_t {
    KVT_PROGRAM_DAEMON_CONFIG common;
    int enable_ipv6;                  // shown in the dump only: the probe speaks IPv4
    char *rad_start;                  // command that starts the AAA server
    char *rad_stop;                   // command that stops it
    char *email_file;                 // mail command run after a restart; none: no mail
    char *radius_server;              // address or host name of the AAA server
    int radius_port;                  // its UDP port; 0: the services entry "radius", else 1812
    char *radius_shared_secret;
    char *radius_username;            // the test user the server recognises
    char *radius_password;
    char *radius_calling_station_id;
    char *auth_method;                // PAP, TLS, TTLS, PEAP or LEAP
    int iana_code;                    // -n of the EAP test program
    char *rad_eap_test_prog;
    char *ca_certificate_file;        // TLS probe only
    char *user_certificate_file;
    char *user_certificate_key_file;
    int radius_retries;               // sends of one PAP probe
    int radius_timeout;               // milliseconds waited for an answer after each send
};

extern aaamon_config_t KVTAaaMonConfig;

// Reads and binds the configuration file. Returns the tree; null when the
// file cannot be read or bound (nothing left allocated).
KVT_BASE_CONF_SECTION *KVTAaaMonReadConfigFile(const char *path);

// Refuses settings the loop cannot use safely. Returns 0; -1 after logging each.
int KVTAaaMonCheckConfig(void);

// Logs the program's lines of the settings dump, secrets masked.
void KVTAaaMonDumpConfig(void);

#endif
