// kvtaaamon: every interval_time seconds sends the AAA server a test login
// and, after three failed tries one second apart, restarts it with the
// configured stop and start commands and sends the restart mail.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "KVTAaaMonConfig.h"
#include "KVTAaaMonProbe.h"
#include "KVTAaaMonShut.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseMisc.h"
#include "KVTProgram.h"
#include "KVTRadSlib.h"

namespace {

constexpr int kAll = KVT_BASE_ERR_LOG_LEVEL_ALL;
constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr unsigned kRetryPauseSeconds = 1;    // between two tries
constexpr unsigned kRestartPauseSeconds = 5;  // before the stop command
constexpr double kMillisecondsPerSecond = 1000.0;

// What follows each failed try, in order: the third decides the restart.
const char *const kFailedTryLines[] = {
    "KVTAaaMonDoServe(): Failed send radius auth packet, Retry authenticate 2th time.",
    "KVTAaaMonDoServe(): Failed send radius auth packet, Retry authenticate 3th time.",
    "KVTAaaMonDoServe(): Failed send radius auth packet, AAAD server will be restart.",
};
constexpr int kTries = sizeof kFailedTryLines / sizeof kFailedTryLines[0];

const char *const kUsage[] = {"\nAAAMON : Check AAAD Server Process", "\t\t-f  : config file name",
                              "\t\t-X  : debug mode", nullptr};

// Kept here so that it stays reachable until the process ends in the handler.
KVT_BASE_CONF_SECTION *config_tree = nullptr;

void KVTAaaMonHandler(int sig);

const KVTProgramDaemon kAaaMon = {
    "AAAMON", kUsage, KVT_PROGRAM_INSTALL_ROOT "/etc/kvtaaamon.cfg", &KVTAaaMonConfig.common, true, 62,
    KVTAaaMonReadConfigFile, KVTAaaMonCheckConfig, KVTAaaMonDumpConfig, KVTAaaMonHandler,
};

// The only end of the daemon. A crash still ends as a crash, so whoever
// watches the process does not take it for an orderly stop.
void KVTAaaMonHandler(int sig)
{
    KVTBaseErrLogPrint(kAll, "KVTAaaMonHandler(): *******[Receive KILL[%d] signal]*******", sig);
    KVTBaseErrLogPrint(kAll, "AAAMON Process stop..");
    if (sig == SIGSEGV) {
        KVTProgramCrashEnd(sig);
    }
    KVTProgramRemovePidFile();
    fflush(stdout);
    _exit(0);
}

// Up to three tries one second apart. False (restart) only when all three
// failed: a try the EAP test program could not make says nothing of the
// server, so it ends the pass without a restart (a missing or broken test
// program must not restart a healthy server on every pass). eap_shown is the
// command line as the log shows it.
bool KVTAaaMonCheckServer(KVTAaaMonMethod method, const char *eap_command, const char *eap_shown)
{
    for (int tried = 0; tried < kTries; ++tried) {
        int status = 0;
        const KVTAaaMonTried result = KVTAaaMonTry(KVTAaaMonConfig, method, eap_command, &status);
        if (result == KVTAaaMonTried::Alive) {
            KVTBaseErrLogPrint(kInfo, "KVTAaaMonDoServe(): Check AAAD Server[Alive]");
            return true;
        }
        if (result == KVTAaaMonTried::NotTried) {
            KVTBaseErrLogPrint(kError,
                               "KVTAaaMonDoServe(): EAP test command [%s] could not be tried (%s), not a failed try",
                               eap_shown, KVTProgramCommandStatus(status).c_str());
            return true;
        }
        KVTBaseErrLogPrint(kError, "%s", kFailedTryLines[tried]);
        if (tried + 1 < kTries) {
            sleep(kRetryPauseSeconds);
        }
    }
    return false;
}

// Stop command, start command (each followed by a pause when it ran), then the mail.
void KVTAaaMonRestart()
{
    const aaamon_config_t &c = KVTAaaMonConfig;
    sleep(kRestartPauseSeconds);
    KVTProgramRunCommand("KVTAaaMonDoServe", c.rad_stop != nullptr ? c.rad_stop : "");
    KVTProgramRunCommand("KVTAaaMonDoServe", c.rad_start != nullptr ? c.rad_start : "");
    if (c.email_file != nullptr && c.email_file[0] != '\0') {
        KVTBaseMiscSendEmail(c.email_file, "restart", "AAAD server will be restart by AAAMON");
        KVTBaseErrLogPrint(kInfo, "KVTAaaMonDoServe(): SUCCESS, [%s]", c.email_file);
    }
}

// The loop; it ends only through the signal handler.
[[noreturn]] void KVTAaaMonDoServe()
{
    const aaamon_config_t &c = KVTAaaMonConfig;
    retries = c.radius_retries;
    timeout = static_cast<float>(c.radius_timeout / kMillisecondsPerSecond);

    // No probe before the dictionary is loaded, whatever the method.
    char dictionary_dir[KVT_AAAMON_LINE_SIZE];
    KVTAaaMonDictionaryDir(dictionary_dir, sizeof dictionary_dir, c.common.install_path);
    while (KVTRadSlibDictInitial(dictionary_dir, "dictionary") < 0) {
        KVTBaseErrLogPrint(kError, "KVTAaaMonDoServe(): KVTRadSlibDictInitial error");
        sleep(static_cast<unsigned>(c.common.interval_time));
    }

    const KVTAaaMonMethod method = KVTAaaMonMethodOf(c.auth_method);
    char eap_command[KVT_AAAMON_LINE_SIZE] = {};
    char eap_shown[KVT_AAAMON_LINE_SIZE] = {};
    if (method != KVTAaaMonMethod::Pap && method != KVTAaaMonMethod::Unknown) {
        KVTAaaMonEapCommand(eap_command, sizeof eap_command, c, method);  // checked at start
        // No longer than the line itself: a mask has one '*' per character.
        KVTAaaMonEapCommandShown(eap_shown, sizeof eap_shown, c, method);
    }
    for (;;) {
        if (method == KVTAaaMonMethod::Unknown) {
            KVTBaseErrLogPrint(kError, "KVTAaaMonDoServe(): Unknown auth_method[%s]",
                               c.auth_method != nullptr ? c.auth_method : "");
        } else if (!KVTAaaMonCheckServer(method, eap_command, eap_shown)) {
            KVTAaaMonRestart();
        }
        KVTProgramLoopPause();
    }
}

} // namespace

int main(int argc, char **argv)
{
    config_tree = KVTProgramDaemonStart(&kAaaMon, argc, argv);
    KVTAaaMonDoServe();
}
