// kvtrdbsync: one run that copies the source database's user rows into the
// target user table (update, else insert), with the passwords encrypted by
// the target's aes_encrypt under a seed read from the target, then applies
// the delete policy and logs a report.
#include <cstring>
#include <string>
#include <sys/time.h>
#include <vector>

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseString.h"
#include "KVTBaseTime.h"
#include "KVTProgram.h"
#include "KVTProgramDatabase.h"
#include "KVTRDBSyncConfig.h"
#include "KVTRDBSyncRow.h"
#include "KVTSql.h"

namespace {

constexpr int kAll = KVT_BASE_ERR_LOG_LEVEL_ALL;
constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kWarning = KVT_BASE_ERR_LOG_LEVEL_WARNING;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;
constexpr int kFixedColumns = 2;  // user name, password

const char *const kUsage[] = {"\tUsage : RDBSYNC", "\t\t-f  : file name", "\t\t-X  : debug mode", nullptr};

const KVTProgramTool kRDBSync = {
    "RDBSYNC", kUsage, "f:X", true, KVT_PROGRAM_INSTALL_ROOT "/etc/kvtrdbsync.cfg", "kvtrdbsync.log", false,
    &rdbsync_config.log_level, &rdbsync_config.install_path, KVTRDBSyncReadConfigFile, KVTRDBSyncCheckConfig,
    nullptr,
};

// One database of the run: its instance and the socket held to the end.
struct Database {
    const char *label;  // "Source", "Target"
    KVTSqlInstance *inst = nullptr;
    KVTSqlSocket *sock = nullptr;
};

Database source{"Source"};
Database target{"Target"};
std::string password_seed;
int total_count, skip_count, insert_count, update_count, delete_count;
struct timeval tpstart, tpend;

bool Empty(const char *text)
{
    return text == nullptr || text[0] == '\0';
}

// Builds the instance and reserves its socket. Returns false (the
// instance freed) when no socket can be had.
bool Open(Database &db, const KVT_PROGRAM_DATABASE_CONFIG &config)
{
    db.inst = static_cast<KVTSqlInstance *>(KVTBaseMemoryMalloc(sizeof(KVTSqlInstance)));
    if (db.inst != nullptr) {
        KVTProgramDatabaseOpen(db.inst, &config);  // a failed pool shows as no socket
        db.sock = KVTSqlGetSocket(db.inst);
    }
    if (db.sock == nullptr) {
        KVTBaseErrLogPrint(kError, "KVTRDBSyncDoAction(): %s SQL socket is NULL", db.label);
        return false;
    }
    return true;
}

void Close(Database &db)
{
    if (db.sock != nullptr) {
        KVTSqlReleaseSocket(db.inst, db.sock);
        db.sock = nullptr;
    }
    KVTProgramDatabaseFree(&db.inst);
}

// Every end of the run gives back what it holds. Returns result.
int CloseAll(int result)
{
    Close(source);
    Close(target);
    return result;
}

// While a row's statements run, the layer's own lines and error texts show
// the password and the seed as asterisks too (the layer masks their escaped
// forms as well).
class SecretsShown {
public:
    SecretsShown(KVTSqlInstance *inst, const std::string &password, const std::string &seed)
        : inst_(inst), forms_{password, seed}
    {
        for (size_t i = 0; i < kForms; ++i) {
            secrets_[i] = forms_[i].c_str();
        }
        secrets_[kForms] = nullptr;
        inst_->log_secrets = secrets_;
    }
    ~SecretsShown() { inst_->log_secrets = nullptr; }
    SecretsShown(const SecretsShown &) = delete;
    SecretsShown &operator=(const SecretsShown &) = delete;

private:
    static constexpr size_t kForms = 2;
    KVTSqlInstance *inst_;
    std::string forms_[kForms];
    const char *secrets_[kForms + 1];
};

// Runs one target statement and finishes it; shown is the statement as the
// log shows it. Returns false after the error line.
bool RunTarget(const std::string &statement, const std::string &shown, uint32_t *affected = nullptr)
{
    KVTBaseErrLogPrint(kDebug, "KVTRDBSyncDoAction(): Target SQL[%s]", shown.c_str());
    if (KVTSqlExecuteQuery(target.inst, target.sock, statement.c_str()) != 0) {
        KVTBaseErrLogPrint(kError, "KVTRDBSyncDoAction(): DB query error, %s: %s", shown.c_str(),
                           KVTSqlError(target.inst, target.sock));
        return false;
    }
    if (affected != nullptr) {
        *affected = KVTSqlAffectedRows(target.inst, target.sock);
    }
    KVTSqlFinishQuery(target.inst, target.sock);
    return true;
}

// Reads the seed on a second target socket. Returns false when there is none.
bool KVTRDBSyncCheckPasswdSeed()
{
    password_seed.clear();
    KVTSqlSocket *sock = KVTSqlGetSocket(target.inst);
    if (sock == nullptr) {
        KVTBaseErrLogPrint(kError, "KVTRDBSyncCheckPasswdSeed(): SQL socket is NULL");
        return false;
    }
    const std::string statement = KVTProgramFormat(rdbsync_config.pw_seed_select_query, {});
    KVTBaseErrLogPrint(kDebug, "KVTRDBSyncCheckPasswdSeed(): Target SQL[%s]", statement.c_str());
    if (KVTSqlSelectQuery(target.inst, sock, statement.c_str()) != 0) {
        KVTBaseErrLogPrint(kError, "KVTRDBSyncCheckPasswdSeed(): Can't execute sql[%s][%s]", statement.c_str(),
                           KVTSqlError(target.inst, sock));
        KVTSqlReleaseSocket(target.inst, sock);
        return false;
    }
    if (KVTSqlFetchRow(target.inst, sock) == 0 && sock->row != nullptr && !Empty(sock->row[0])) {
        password_seed = sock->row[0];
    }
    KVTSqlFinishSelectQuery(target.inst, sock);
    KVTSqlReleaseSocket(target.inst, sock);
    if (password_seed.empty()) {
        return false;
    }
    KVTBaseErrLogPrint(kDebug, "KVTRDBSyncCheckPasswdSeed(): password seed read (%zu characters)",
                       password_seed.size());
    return true;
}

// The configured optional keys, in table order.
std::vector<const char *> ConfiguredKeys()
{
    std::vector<const char *> keys;
    for (int i = 0; i < kRDBSyncOptionalColumnCount; ++i) {
        if (!Empty(*kRDBSyncOptionalColumns[i].source)) {
            keys.push_back(kRDBSyncOptionalColumns[i].key);
        }
    }
    return keys;
}

// Counts a row that is not written.
void Skip()
{
    ++skip_count;
    ++total_count;
}

// Writes one source row: update, else insert. Returns false when a target
// statement failed (the run then ends).
bool SyncRow(char **row, const std::vector<const char *> &keys, const char *stamp)
{
    const rdbsync_config_t &c = rdbsync_config;
    if (Empty(row[0])) {
        KVTBaseErrLogPrint(kWarning, "KVTRDBSyncDoAction(): user_name is NULL, skip..");
        Skip();
        return true;
    }
    if (Empty(row[1])) {
        KVTBaseErrLogPrint(kWarning, "KVTRDBSyncDoAction(): user_password is NULL, skip..");
        Skip();
        return true;
    }
    // The source's own password is encoded; it is escaped where it is placed.
    const std::string password = row[1];
    std::string encoded;
    if (!KVTRDBSyncEncodePassword(password, c.check_pw_encode, &encoded)) {
        KVTBaseErrLogPrint(kError, "KVTRDBSyncDoAction(): BASE64 Encoding failed [%zu]", password.size());
        Skip();
        return true;
    }
    if (c.check_pw_encode != nullptr && strcmp(c.check_pw_encode, "hexa") == 0 &&
        password.size() > kRDBSyncHexaBytes) {
        KVTBaseErrLogPrint(kWarning, "KVTRDBSyncDoAction(): user[%s]'s password is longer than %zu bytes, hexa keeps "
                           "its first %zu", row[0], kRDBSyncHexaBytes, kRDBSyncHexaBytes);
    }
    RDBSyncRowInput in{row[0], encoded, password_seed, stamp, c.pw_update_flag != 0, keys,
                       std::vector<const char *>(row + kFixedColumns, row + kFixedColumns + keys.size()),
                       target.inst};
    const RDBSyncLists lists = KVTRDBSyncBuildLists(in);
    in.password = KVTProgramMasked(encoded.c_str());
    in.seed = KVTProgramMasked(password_seed.c_str());
    const RDBSyncLists shown = KVTRDBSyncBuildLists(in);
    const SecretsShown secrets(target.inst, encoded, password_seed);

    const std::string name = KVTProgramSqlLiteral(target.inst, row[0]);
    uint32_t affected = 0;
    if (!RunTarget(KVTProgramFormat(c.t_db_update_query, {lists.assignments.c_str(), name.c_str()}),
                   KVTProgramFormat(c.t_db_update_query, {shown.assignments.c_str(), name.c_str()}), &affected)) {
        return false;
    }
    if (affected != 0) {
        ++update_count;
    } else {
        if (!RunTarget(KVTProgramFormat(c.t_db_insert_query, {lists.columns.c_str(), lists.values.c_str()}),
                       KVTProgramFormat(c.t_db_insert_query, {shown.columns.c_str(), shown.values.c_str()}))) {
            return false;
        }
        ++insert_count;
    }
    ++total_count;
    return true;
}

// Runs a delete template with the run's time stamp; its count becomes
// delete_count. Returns false when it failed.
bool DeleteUnwritten(const char *tmpl, const char *stamp)
{
    const std::string statement = KVTProgramFormat(tmpl, {stamp});
    uint32_t affected = 0;
    if (!RunTarget(statement, statement, &affected)) {
        return false;
    }
    delete_count = static_cast<int>(affected);
    return true;
}

bool ApplyDeletePolicy(const char *stamp)
{
    const rdbsync_config_t &c = rdbsync_config;
    switch (c.sync_flag) {
    case 1: {
        if (!DeleteUnwritten(c.t_db_delete_query, stamp)) {
            return false;
        }
        const std::string statement = KVTProgramFormat(c.t_db_delete1_query, {});
        return RunTarget(statement, statement);
    }
    case 2:
        if (Empty(c.sync_flag_policy_name_value)) {
            KVTBaseErrLogPrint(kWarning,
                               "KVTRDBSyncDoAction(): sync_flag is 2, but sync_flag_policy_name_value is NULL, skip..");
            return true;
        }
        return DeleteUnwritten(c.t_db_delete2_query, stamp);
    default:
        return true;
    }
}

void Report()
{
    const std::string rule(63, '=');
    KVTBaseErrLogPrint(kAll, "%s", rule.c_str());
    KVTBaseErrLogPrint(kAll, "                   RESULT OF RDBSYNC PROCESS");
    KVTBaseErrLogPrint(kAll, "%s", rule.c_str());
    char now[256] = {};
    KVTBaseTimeGetCurTimeFmt(now, sizeof now, "%a %b %d %H:%M:%S %Z %Y");
    KVTBaseErrLogPrint(kAll, "%s", now);
    KVTBaseErrLogPrint(kAll, "%s", std::string(63, '-').c_str());
    KVTBaseErrLogPrint(kAll, "Result : Total Count        = [%d] EA", total_count);
    KVTBaseErrLogPrint(kAll, "Result : Skip Count         = [%d] EA", skip_count);
    KVTBaseErrLogPrint(kAll, "Result : Insert Count       = [%d] EA", insert_count);
    KVTBaseErrLogPrint(kAll, "Result : Update Count       = [%d] EA", update_count);
    KVTBaseErrLogPrint(kAll, "Result : Delete Count       = [%d] EA", delete_count);
    long seconds = tpend.tv_sec - tpstart.tv_sec;
    long micros = tpend.tv_usec - tpstart.tv_usec;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    char duration[48];
    snprintf(duration, sizeof duration, "%d.%06d", static_cast<int>(seconds), static_cast<int>(micros));
    KVTBaseErrLogPrint(kAll, "Result : Duration time      = [%s] Sec..", duration);
    KVTBaseErrLogPrint(kAll, "%s", rule.c_str());
}

// Copies the rows of the source select. Returns false when a fetch or a
// target statement failed.
bool SyncRows(const std::string &select, const std::vector<const char *> &keys, const char *stamp)
{
    const int needed = kFixedColumns + static_cast<int>(keys.size());
    const int columns = KVTSqlNumFields(source.inst, source.sock);
    if (columns < needed) {
        KVTBaseErrLogPrint(kError, "KVTRDBSyncDoAction(): Source SQL[%s] gives %d columns, %d needed",
                           select.c_str(), columns, needed);
        return false;
    }
    for (;;) {
        if (KVTSqlFetchRow(source.inst, source.sock) != 0) {
            KVTBaseErrLogPrint(kError, "KVTRDBSyncDoAction(): DB query error, %s: %s", select.c_str(),
                               KVTSqlError(source.inst, source.sock));
            return false;
        }
        if (source.sock->row == nullptr) {
            return true;
        }
        if (!SyncRow(source.sock->row, keys, stamp)) {
            return false;
        }
    }
}

// The run. Returns 0 when it went through to its report, -1 when it ended early.
int KVTRDBSyncDoAction()
{
    const rdbsync_config_t &c = rdbsync_config;
    if (Empty(c.member) || Empty(c.user_name) || Empty(c.user_password)) {
        KVTBaseErrLogPrint(kError,
                           "KVTRDBSyncDoAction(): member/user_name/user_password matching field name does not set");
        return -1;
    }
    if (!Open(source, c.s_db) || !Open(target, c.t_db)) {
        return CloseAll(-1);
    }
    if (!KVTRDBSyncCheckPasswdSeed()) {
        KVTBaseErrLogPrint(kError, "KVTRDBSyncDoAction(): Can't get password_seed..");
        return CloseAll(-1);
    }
    gettimeofday(&tpstart, nullptr);
    total_count = skip_count = insert_count = update_count = delete_count = 0;

    const std::vector<const char *> keys = ConfiguredKeys();
    std::string columns;
    for (int i = 0; i < kRDBSyncOptionalColumnCount; ++i) {
        if (!Empty(*kRDBSyncOptionalColumns[i].source)) {
            columns += std::string(", ") + *kRDBSyncOptionalColumns[i].source;
        }
    }
    const std::string select = KVTProgramFormat(c.s_db_select_query, {columns.c_str()});
    KVTBaseErrLogPrint(kDebug, "KVTRDBSyncDoAction(): Source SQL[%s]", select.c_str());
    // The source rows come as they are fetched, so memory does not grow with
    // the number of users; nothing else runs on the source socket meanwhile.
    if (KVTSqlSelectQueryStreamed(source.inst, source.sock, select.c_str()) != 0) {
        KVTBaseErrLogPrint(kError, "KVTRDBSyncDoAction(): DB query error, %s: %s", select.c_str(),
                           KVTSqlError(source.inst, source.sock));
        return CloseAll(-1);
    }
    char stamp[40] = {};
    KVTBaseTimeGetCurTimeFmt(stamp, sizeof stamp, "%Y%m%d%H%M%S");
    const bool written = SyncRows(select, keys, stamp);
    KVTSqlFinishSelectQuery(source.inst, source.sock);
    if (!written || !ApplyDeletePolicy(stamp)) {
        return CloseAll(-1);
    }
    total_count += delete_count;
    gettimeofday(&tpend, nullptr);
    Report();
    return CloseAll(0);
}

} // namespace

int main(int argc, char **argv)
{
    KVT_BASE_CONF_SECTION *tree = KVTProgramToolStart(&kRDBSync, argc, argv);
    KVTProgramToolBanner(KVT_PROGRAM_BANNER_START);
    const int result = KVTRDBSyncDoAction();
    KVTProgramToolBanner(KVT_PROGRAM_BANNER_END);
    KVTProgramEnd(&tree, result == 0 ? 0 : 1);
}
