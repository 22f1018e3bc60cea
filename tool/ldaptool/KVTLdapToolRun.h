// kvt_ldaptool's one run: bind, then for a -u name search the entry, report
// its attributes and, with -n, replace its password.
#ifndef KVT_LDAPTOOL_RUN_H
#define KVT_LDAPTOOL_RUN_H

#include "KVTLdapToolConfig.h"

// The program word at the head of every log line.
#define KVT_LDAPTOOL_PROGNAME "LDAPTOOL"

// Runs against the configured directory. Every failure is a log line; the
// outcome of a password change ("0" or "53") is the only standard output.
void KVTLdapToolRun(const KVTLdapToolOptions &options);

#endif
