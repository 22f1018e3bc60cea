// kvtotpmon: every interval_time seconds asks the OTP server whether it is
// healthy, records the answer in the AAA database and, when it is not,
// stops and starts the OTP server.
#include <csignal>
#include <ctime>

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseTime.h"
#include "KVTOtpMonConfig.h"
#include "KVTProgram.h"
#include "KVTProgramDatabase.h"
#include "KVTSql.h"
#include "dotp_agent_lib_v11.h"

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kStatementSize = 1024;

const char *const kUsage[] = {"\tUsage : OTPMON", "\t\t-f  : config file name", "\t\t-X  : debug mode", nullptr};

// What the status row receives for a health result.
struct StatusRow {
    const char *value;  // config_value
    const char *owner;  // change_owner: the reason of a failure
};

StatusRow StatusOf(int health)
{
    switch (health) {
    case DOTP_HEALTH_OK:
        return {"SUCCESS", ""};
    case DOTP_HEALTH_UNREACHABLE:
        return {"FAIL", "Connect Fail"};
    default:
        return {"FAIL", "Send Fail"};
    }
}

volatile sig_atomic_t do_exit = 0;
KVTSqlInstance *inst = nullptr;
time_t last_connect = 0;  // when the pool was last built (or tried)

void KVTOtpMonHandler(int sig);

const KVTProgramDaemon kOtpMon = {
    "OTPMON", kUsage, KVT_PROGRAM_INSTALL_ROOT "/etc/kvtotpmon.cfg", &KVTOtpMonConfig.common, false, 63,
    KVTOtpMonReadConfigFile, KVTOtpMonCheckConfig, KVTOtpMonDumpConfig, KVTOtpMonHandler,
};

void KVTOtpMonHandler(int sig)
{
    KVTProgramStopHandler("KVTOtpMonHandler", sig, &do_exit);
}

// Frees the database instance and removes the pid file.
void KVTOtpMonGlobalFree()
{
    KVTProgramDatabaseFree(&inst);
    KVTProgramRemovePidFile();
}

void ConnectDatabase()
{
    KVTProgramDatabaseOpen(inst, &KVTOtpMonConfig.db);
    last_connect = time(nullptr);
}

// A pool that could not be built (the database was down at start) is built
// again once database_reconnect_time has passed, so the status is recorded
// again as soon as the database is back.
void ReconnectWhenPoolIsEmpty()
{
    if (inst->sockets == nullptr && time(nullptr) - last_connect >= KVTOtpMonConfig.db.reconnect_time) {
        KVTSqlFreeInstance(inst);
        ConnectDatabase();
    }
}

void RecordStatus(const StatusRow &row, const char *stamp)
{
    char statement[kStatementSize];
    if (KVTProgramFormat(statement, sizeof statement, KVTOtpMonConfig.otp_server_status_update_query,
                         {row.value, stamp, row.owner}) < 0) {
        KVTBaseErrLogPrint(kError, "KVTOtpMonDoAction(): status statement does not fit, not run");
        KVTBaseErrLogPrint(kError, "KVTOtpMonDoAction(): Update aaad_db_config table error");
        return;
    }
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_DEBUG, "KVTOtpMonDoAction(): SQL : [%s]", statement);
    ReconnectWhenPoolIsEmpty();
    if (KVTSqlGetSocketExecuteQuery(inst, statement) != 0) {
        KVTBaseErrLogPrint(kError, "KVTOtpMonDoAction(): Update aaad_db_config table error");
    }
}

// The loop; returns after a stop request.
void KVTOtpMonDoAction()
{
    const otpmon_config_t &c = KVTOtpMonConfig;
    inst = static_cast<KVTSqlInstance *>(KVTBaseMemoryMalloc(sizeof(KVTSqlInstance)));
    if (inst == nullptr) {
        KVTBaseErrLogPrint(kError, "KVTOtpMonDoAction(): out of memory");
        KVTOtpMonGlobalFree();
        return;
    }
    ConnectDatabase();
    while (do_exit == 0) {
        const int health = dotpHealth_v11(c.otp_server_ip, c.otp_server_port, c.otp_server_timeout);
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO, "KVTOtpMonDoAction(): Health Check = [%d]", health);
        char stamp[20] = {};
        KVTBaseTimeGetCurTimeFmt(stamp, sizeof stamp, "%Y%m%d%H%M%S");
        RecordStatus(StatusOf(health), stamp);
        if (health != DOTP_HEALTH_OK) {
            KVTBaseErrLogPrint(kError, "KVTOtpMonDoAction(): OTP Server[%s:%d] is down", c.otp_server_ip,
                               c.otp_server_port);
            KVTProgramRunCommand("KVTOtpMonDoAction", c.otp_stop);
            KVTProgramRunCommand("KVTOtpMonDoAction", c.otp_start);
        }
        if (do_exit != 0) {
            break;
        }
        KVTProgramLoopPause();
    }
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ALL, "KVTOtpMonDoAction(): Do exit!!!!!!!!!!");
    KVTOtpMonGlobalFree();
}

} // namespace

int main(int argc, char **argv)
{
    KVT_BASE_CONF_SECTION *tree = KVTProgramDaemonStart(&kOtpMon, argc, argv);
    KVTOtpMonDoAction();
    KVTProgramEnd(&tree, 0);
}
