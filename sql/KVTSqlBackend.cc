// The type table and the stub type, which accepts a type without a backend.
#include "KVTSqlBackend.h"

#include "KVTBaseErrLog.h"

#include <array>

namespace {

// The stub type has no connection record: it connects at once, its
// statements do nothing, and a fetch (without a record) never succeeds.
int StubSocket(KVTSqlSocket *) noexcept { return 0; }
int StubInit(KVTSqlInstance *, KVTSqlSocket *) noexcept { return 0; }
int StubStatement(KVTSqlInstance *, KVTSqlSocket *, const char *) noexcept { return 0; }
int StubFetch(KVTSqlSocket *) noexcept { return KVT_SQL_RESULT_DOWN; }
int64_t StubCount(KVTSqlSocket *) noexcept { return 0; }
const char *StubError(KVTSqlSocket *) noexcept { return ""; }

constexpr std::array<KVTSqlTypeRow, 6> kTypes{{
    {"mariadb", KVTSqlKind::Mysql, &KVTSqlMysqlBackend},
    {"mysql", KVTSqlKind::Mysql, &KVTSqlMysqlBackend},
    {"oracle", KVTSqlKind::Oracle, &KVTSqlOracleBackend},
    {"cubrid", KVTSqlKind::Cubrid, &KVTSqlCubridBackend},
    {"altibase", KVTSqlKind::Stub, &KVTSqlStubBackend},
    {"unixodbc", KVTSqlKind::UnixOdbc, &KVTSqlUnixOdbcBackend},
}};

// ASCII only: the words are ASCII, and the locale must not change the choice.
bool BeginsWithWord(const char *type, std::string_view word) noexcept {
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = type[i] >= 'A' && type[i] <= 'Z' ? static_cast<char>(type[i] - 'A' + 'a') : type[i];
    if (c != word[i]) return false;  // the terminator never matches a word's letter
  }
  return true;
}

}  // namespace

const KVTSqlBackend KVTSqlStubBackend = {
    StubInit, StubSocket, StubSocket, StubStatement, StubStatement, StubFetch, StubSocket,
    StubSocket, StubSocket, StubCount, StubCount, StubError, StubStatement, nullptr, KVTSqlNoTransaction,
};

int KVTSqlNoTransaction(KVTSqlSocket *) noexcept { return 0; }

const KVTSqlTypeRow *KVTSqlTypeLookup(const char *type) noexcept {
  if (type == nullptr) return nullptr;
  for (const KVTSqlTypeRow &row : kTypes)
    if (BeginsWithWord(type, row.word)) return &row;
  return nullptr;
}

const KVTSqlBackend *KVTSqlBackendOf(const KVTSqlInstance *inst) noexcept {
  const KVTSqlTypeRow *row = KVTSqlTypeLookup(inst->type);
  if (row != nullptr && row->backend != nullptr) return row->backend;
  KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "sql: unknown database type[%s]", inst->type);
  return nullptr;
}
