// Database settings of the programs: binding rows, dump lines, the instance
// built from them, and string literals in the escape of the database in use.
#include <cstdio>

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTProgram.h"
#include "KVTProgramDatabase.h"
#include "KVTProgramState.h"

namespace {

// Gives the SQL layer an empty text instead of a null pointer for any text setting that holds no
// value.
const char *Text(const char *value)
{
    return value != nullptr ? value : "";
}

} // namespace

void KVTProgramDumpDatabaseConfig(const KVT_PROGRAM_DATABASE_CONFIG *db)
{
    constexpr int kAll = KVT_BASE_ERR_LOG_LEVEL_ALL;
    KVTBaseErrLogPrint(kAll, "database_type = [%s]", db->type);
    KVTBaseErrLogPrint(kAll, "database_ip = [%s]", db->ip);
    KVTBaseErrLogPrint(kAll, "database_port = [%s]", db->port);
    KVTBaseErrLogPrint(kAll, "database_user = [%s]", db->user);
    // The password alone goes through KVTProgramDumpSecret, which masks the value before filling
    // this one-"%s" format.
    KVTProgramDumpSecret("database_password = [%s]", db->password);
    KVTBaseErrLogPrint(kAll, "database_name = [%s]", db->name);
    KVTBaseErrLogPrint(kAll, "database_connect_pool_no = [%d]", db->connect_pool_no);
    KVTBaseErrLogPrint(kAll, "database_reconnect_time = [%d]", db->reconnect_time);
}

int KVTProgramDatabaseOpen(KVTSqlInstance *inst, const KVT_PROGRAM_DATABASE_CONFIG *db)
{
    // Arguments follow the layer's parameter order (name, ip, user, password, port, pool, type),
    // not the struct's order; the 0 turns statement logging off.
    return KVTSqlInitialInstance(inst, Text(db->name), Text(db->ip), Text(db->user), Text(db->password),
                                 Text(db->port), db->connect_pool_no, Text(db->type), 0, db->reconnect_time);
}

void KVTProgramDatabaseFree(KVTSqlInstance **inst)
{
    // Since *inst is nulled after freeing, a second call finds null and does nothing.
    if (*inst != nullptr) {
        KVTSqlFreeInstance(*inst);
        // The pool is freed through the record first, so the record must still be alive for that
        // call.
        KVTBaseMemoryFree(*inst);
        *inst = nullptr;
    }
}

int KVTProgramCheckPoolSize(const char *key, int pool, int minimum)
{
    if (KVTSqlCheckPoolSize(key, pool, minimum) == 0) {
        return 0;
    }
    // Only a refusal also reaches standard error, e.g. pool 1 with minimum 2 gives "[1] is below
    // the 2 connections" and -1.
    fprintf(stderr, "%s: refused setting: %s[%d] is below the %d connections this program needs\n",
            kvt_program_state.progname, key, pool, minimum);
    return -1;
}

std::string KVTProgramSqlLiteral(const KVTSqlInstance *inst, const char *value)
{
    // First pass: a null buffer of size 0 returns the escaped length, e.g. 8 for O'Brien under
    // quote doubling.
    std::string literal(KVTSqlEscapeLiteral(inst, value, nullptr, 0), '\0');
    // The size passed is one more than the text, because writing the terminator at data()[size()]
    // stays inside std::string's storage.
    KVTSqlEscapeLiteral(inst, value, literal.data(), literal.size() + 1);
    return literal;
}
