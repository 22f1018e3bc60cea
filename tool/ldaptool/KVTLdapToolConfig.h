// kvt_ldaptool's settings and command line: the record, its table, the -u
// and -n values, and what start-up does with them.
#ifndef KVT_LDAPTOOL_CONFIG_H
#define KVT_LDAPTOOL_CONFIG_H

#include <string>

#include "KVTBaseConfParse.h"

// The attributes the run reports, in order: the label names the key
// "<label>_attr" and the field.
#define KVT_LDAPTOOL_REPORT_ATTRS(X)                                                                         \
    X(userrealname) X(useremail) X(useremailex) X(userphone) X(useripaddr) X(userdept) X(userpolicy)         \
    X(extra1) X(extra2) X(extra3) X(extra4) X(extra5)

#define KVT_LDAPTOOL_REPORT_FIELD(label) char *label##_attr;

struct ldaptool_config_t {
    char *install_path;       // the log file lies in its log directory
    int log_level;
    char *server;             // directory server host
    int port;
    int tls_mode;             // speak TLS from the connection's first byte
    char *identity;           // DN to bind as
    char *password;           // its password
    char *basedn;             // base of the user search
    char *filter;             // one "%s": the -u name, escaped for a filter
    int user_dn_mode;         // 1: the found entry's DN is the user; 0: the -u text
    char *userpassword_attr;  // attribute the password change replaces; none: no change
    KVT_LDAPTOOL_REPORT_ATTRS(KVT_LDAPTOOL_REPORT_FIELD)
};

extern ldaptool_config_t config;

// The run's values from the command line: -u and -n ("" when not given).
struct KVTLdapToolOptions {
    std::string user;
    std::string new_password;
    std::string new_password_value;  // as the directory takes it (checked with the settings)
};

extern KVTLdapToolOptions ldaptool_options;

// Longest -u and -n values (the buffers of 256 and 512 bytes).
constexpr size_t kLdapToolMaxUser = 255;
constexpr size_t kLdapToolMaxPassword = 511;

// Reads and binds the configuration file. Returns the tree; null when the
// file cannot be read or bound (nothing left allocated).
KVT_BASE_CONF_SECTION *read_config(const char *path);

// Takes -u and -n. Returns 1 when the letter is one of them; 0 otherwise.
int KVTLdapToolOption(int letter, const char *value);

// Refuses a filter that is not one "%s", option values longer than their
// buffers and a new password that is not text of the locale's character
// set (nothing is then sent). Returns 0; -1 after logging each.
int KVTLdapToolCheckConfig(void);

#endif
