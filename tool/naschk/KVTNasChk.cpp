// kvtnaschk: every interval_time seconds runs the check command for each NAS
// address the AAA database lists and records the outcome in its row.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTNasChkConfig.h"
#include "KVTProgram.h"
#include "KVTProgramDatabase.h"
#include "KVTSql.h"

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;
constexpr int kBufferSize = 1024;  // command line, statement

const char *const kUsage[] = {"\tUsage : NASCHK", "\t\t-f  : config file name", "\t\t-X  : debug mode", nullptr};

volatile sig_atomic_t do_exit = 0;
KVTSqlInstance *inst = nullptr;

enum class PassEnd { Done, Stop, Reconnect };

void KVTNasChkHandler(int sig);

const KVTProgramDaemon kNasChk = {
    "NASCHK", kUsage, KVT_PROGRAM_INSTALL_ROOT "/etc/kvtnaschk.cfg", &KVTNasChkConfig.common, true, 63,
    KVTNasChkReadConfigFile, KVTNasChkCheckConfig, KVTNasChkDumpConfig, KVTNasChkHandler,
};

void KVTNasChkHandler(int sig)
{
    KVTProgramStopHandler("KVTNasChkHandler", sig, &do_exit);
}

// Frees the database instance and removes the pid file.
void KVTNasChkGlobalFree()
{
    KVTProgramDatabaseFree(&inst);
    KVTProgramRemovePidFile();
}

int StopOnRequest()
{
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ALL, "KVTNasChkDoAction(): Do exit!!!!!!!!!!");
    KVTNasChkGlobalFree();
    return 0;
}

enum class Check { Reachable, Unreachable, NotRun };

// Runs the check command with the address as one shell word. A line that
// does not fit its buffer is never run and counts as a failed check; a
// command that could not run (missing, not executable) or died by a signal
// is the checker's failure, not the NAS's.
Check CheckNas(const char *address)
{
    char line[kBufferSize];
    if (KVTProgramShellCommand(line, sizeof line, KVTNasChkConfig.nas_check_command, {address}) < 0) {
        KVTBaseErrLogPrint(kError, "KVTNasChkDoAction(): check command for [%s] does not fit, not run", address);
        return Check::Unreachable;
    }
    KVTBaseErrLogPrint(kInfo, "PING : [%s]", line);
    const int result = system(line);
    KVTBaseErrLogPrint(kInfo, "RET : [%d]", result);
    if (KVTProgramCheckCommandRan(result) == 0) {
        KVTBaseErrLogPrint(kError, "KVTNasChkDoAction(): check command [%s] did not run (status %d), NAS [%s] left as it was",
                           line, result, address);
        return Check::NotRun;
    }
    return result == 0 ? Check::Reachable : Check::Unreachable;
}

// Records the outcome of one NAS. Returns false when the update failed.
bool RecordNas(const char *address, bool reachable)
{
    const char *tmpl =
        reachable ? KVTNasChkConfig.nas_success_update_query : KVTNasChkConfig.nas_fail_update_query;
    char statement[kBufferSize];
    if (KVTProgramFormat(statement, sizeof statement, tmpl, {KVTProgramSqlLiteral(inst, address).c_str()}) < 0) {
        KVTBaseErrLogPrint(kError, "KVTNasChkDoAction(): update for [%s] does not fit, not run", address);
        return true;  // this NAS only; the others are still recorded
    }
    KVTBaseErrLogPrint(kDebug, "SQL : [%s]", statement);
    if (KVTSqlGetSocketExecuteQuery(inst, statement) != 0) {
        KVTBaseErrLogPrint(kError, "Update nas table error");
        return false;
    }
    return true;
}

// One pass over the listed addresses on the held select socket.
PassEnd CheckAll(KVTSqlSocket *sock)
{
    const char *query = KVTNasChkConfig.nas_select_query;
    if (KVTSqlSelectQuery(inst, sock, query) != 0) {
        KVTBaseErrLogPrint(kError, "Database query error, %s: %s", query, KVTSqlError(inst, sock));
        return PassEnd::Reconnect;
    }
    while (KVTSqlFetchRow(inst, sock) == 0 && do_exit == 0 && sock->row != nullptr && sock->row[0] != nullptr) {
        const char *address = sock->row[0];
        if (strncmp(address, "ANY", 3) == 0) {
            continue;
        }
        const Check check = CheckNas(address);
        if (check != Check::NotRun && !RecordNas(address, check == Check::Reachable)) {
            break;
        }
    }
    KVTSqlFinishSelectQuery(inst, sock);
    return do_exit != 0 ? PassEnd::Stop : PassEnd::Done;
}

// The loop. Returns the exit status: 0 after a stop request, 1 when the
// database cannot be reached.
int KVTNasChkDoAction()
{
    inst = static_cast<KVTSqlInstance *>(KVTBaseMemoryMalloc(sizeof(KVTSqlInstance)));
    if (inst == nullptr) {
        KVTBaseErrLogPrint(kError, "KVTNasChkDoAction(): out of memory");
        KVTProgramRemovePidFile();
        return 1;
    }
    for (;;) {
        KVTProgramDatabaseOpen(inst, &KVTNasChkConfig.db);  // an empty pool shows as no socket
        KVTSqlSocket *sock = KVTSqlGetSocket(inst);
        if (sock == nullptr) {
            KVTBaseErrLogPrint(kError, "SQL socket is NULL");
            KVTNasChkGlobalFree();
            return 1;
        }
        PassEnd end = PassEnd::Done;
        while (do_exit == 0 && (end = CheckAll(sock)) == PassEnd::Done) {
            KVTProgramLoopPause();
        }
        KVTSqlReleaseSocket(inst, sock);
        if (end != PassEnd::Reconnect) {
            return StopOnRequest();
        }
        // A select the database refuses is tried again on a new connection,
        // one interval later rather than at once, over and over.
        KVTSqlFreeInstance(inst);
        KVTProgramLoopPause();
        if (do_exit != 0) {
            return StopOnRequest();
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    KVT_BASE_CONF_SECTION *tree = KVTProgramDaemonStart(&kNasChk, argc, argv);
    const int status = KVTNasChkDoAction();
    KVTProgramEnd(&tree, status);
}
