// What the skeleton remembers about the one program of the process, from
// start-up to its end. Internal to the skeleton.
#ifndef KVT_PROGRAM_STATE_H
#define KVT_PROGRAM_STATE_H

#include "KVTProgram.h"

struct KVTProgramState {
    const char *progname = nullptr;
    KVT_PROGRAM_DAEMON_CONFIG *daemon = nullptr;  // null for a run-once tool
    bool debug = false;
    char current_date[20] = {};  // "%Y%m%d" of the last daily clean-up check
};

extern KVTProgramState kvt_program_state;

// Logs the dump's header (rules, title, time) and, after the program's lines, its footer.
void KVTProgramDumpHeader(int width);
void KVTProgramDumpFooter(int width);

#endif
