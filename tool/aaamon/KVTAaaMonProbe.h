// The watchdog's probes: which method auth_method names, the EAP test
// program's command line, and one try of the chosen probe.
#ifndef KVT_AAAMON_PROBE_H
#define KVT_AAAMON_PROBE_H

#include "KVTAaaMonConfig.h"

// Size of the loop's buffers: the dictionary directory and the EAP command line.
#define KVT_AAAMON_LINE_SIZE 1024

enum class KVTAaaMonMethod { Unknown, Pap, EapTls, Eap };

// The method auth_method names: only its first 3 or 4 characters count,
// case-sensitively ("PAP2" is PAP, "pap" is unknown; null is unknown).
KVTAaaMonMethod KVTAaaMonMethodOf(const char *auth_method);

// Writes the RADIUS dictionary's directory "<install_path>/etc" into out
// (size bytes). Returns the length; -1 when it does not fit (out then empty).
int KVTAaaMonDictionaryDir(char *out, int size, const char *install_path);

// Builds the EAP test program's command line for the method into out (size
// bytes): the program as configured, every value one single-quoted shell
// word. Returns the length; -1 when it does not fit (out then empty).
int KVTAaaMonEapCommand(char *out, int size, const aaamon_config_t &config, KVTAaaMonMethod method);

// The same line with the shared secret and the password shown as one '*'
// per character: how the command appears in log lines.
int KVTAaaMonEapCommandShown(char *out, int size, const aaamon_config_t &config, KVTAaaMonMethod method);

// What one try tells of the server.
enum class KVTAaaMonTried {
    Alive,     // PAP: a verified answer; EAP: exit status 0
    Failed,    // a failed try, counted toward the restart
    NotTried,  // the EAP test program could not try: says nothing of the server
};

// One try: the PAP probe, or the EAP command line through the shell. An EAP
// line that did not fit is never run and fails. The test program could not
// try when the shell could not run it (status 126 or 127), it ended by a
// signal, or it answered its own "could not be tried" (5); *status then
// tells how it ended (as system() answered), for the caller's log line.
KVTAaaMonTried KVTAaaMonTry(const aaamon_config_t &config, KVTAaaMonMethod method, const char *eap_command,
                            int *status);

#endif
