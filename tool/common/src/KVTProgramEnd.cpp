// How the programs end: pid file removal, the crash path, the tools'
// banners and the orderly exit.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "KVTBaseErrLog.h"
#include "KVTProgram.h"
#include "KVTProgramState.h"

void KVTProgramRemovePidFile(void)
{
    const KVT_PROGRAM_DAEMON_CONFIG *config = kvt_program_state.daemon;
    if (config != nullptr && config->pid_file != nullptr) {
        unlink(config->pid_file);
    }
}

void KVTProgramStopHandler(const char *handler, int sig, volatile sig_atomic_t *stop)
{
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ALL, "%s() : *******[Receive KILL[%d] signal]******", handler, sig);
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ALL, "%s Process stop.....", kvt_program_state.progname);
    if (sig == SIGSEGV) {
        KVTProgramCrashEnd(sig);
    }
    *stop = 1;
}

void KVTProgramCrashEnd(int sig)
{
    KVTProgramRemovePidFile();
    // The default action ends the process by the signal, so whoever waits
    // for it sees a crash, never a clean exit.
    signal(sig, SIG_DFL);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, sig);
    sigprocmask(SIG_UNBLOCK, &pending, nullptr);  // the handler runs with sig blocked
    raise(sig);
    _exit(128 + sig);
}

void KVTProgramToolBanner(int which)
{
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ALL, "%s",
                       which == KVT_PROGRAM_BANNER_START
                           ? "************************[START UP]************************"
                           : "***************************[END]**************************");
}

void KVTProgramEnd(KVT_BASE_CONF_SECTION **tree, int status)
{
    KVTBaseConfSectionFree(tree);
    KVTBaseErrLogConfFinal();
    fflush(nullptr);
    exit(status);
}
