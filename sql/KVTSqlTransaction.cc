#include "KVTSqlTransaction.h"

#include "KVTBaseErrLog.h"

#include <string_view>

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;

// Statements by their first words, tested in order. A savepoint's rollback
// keeps the transaction; MariaDB's compound BEGIN NOT ATOMIC counts as a
// beginning, which only costs a reconnect-and-retry after it.
struct StepRow {
  std::string_view words[2];  // the second may be empty
  KVTSqlTransactionStep step;
};
constexpr StepRow kSteps[] = {
    {{"START", "TRANSACTION"}, KVTSqlTransactionStep::Begin},
    {{"BEGIN"}, KVTSqlTransactionStep::Begin},
    {{"COMMIT"}, KVTSqlTransactionStep::Commit},
    {{"ROLLBACK", "TO"}, KVTSqlTransactionStep::None},
    {{"ROLLBACK"}, KVTSqlTransactionStep::Rollback},
};

// ASCII only, as the server reads its keywords: under a locale such as a
// Turkish one, toupper('i') is no 'I' and "begin" would go unseen.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool InWord(char c) { return IsUpper(c) || IsLower(c) || (c >= '0' && c <= '9') || c == '_'; }
char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether text begins with the words (case-insensitively, each a whole word).
bool BeginsWithWords(const char *text, const std::string_view (&words)[2]) {
  for (std::string_view word : words) {
    if (word.empty()) break;
    while (IsSpace(*text)) ++text;
    for (char w : word) {
      if (Upper(*text) != w) return false;
      ++text;
    }
    if (InWord(*text)) return false;
  }
  return true;
}

}  // namespace

KVTSqlTransactionStep KVTSqlTransactionStepOf(const char *statement) noexcept {
  if (statement == nullptr) return KVTSqlTransactionStep::None;
  for (const StepRow &row : kSteps)
    if (BeginsWithWords(statement, row.words)) return row.step;
  return KVTSqlTransactionStep::None;
}

bool KVTSqlTransactionHeld(const KVTSqlBackend *be, KVTSqlSocket *sock) noexcept {
  if (be->in_transaction != nullptr) {
    if (const int held = be->in_transaction(sock); held >= 0) return held != 0;
  }
  return sock->transaction == KVT_SQL_TRANSACTION_OPEN;
}

void KVTSqlTransactionNote(KVTSqlSocket *sock, KVTSqlTransactionStep step) noexcept {
  switch (step) {
    case KVTSqlTransactionStep::Begin: sock->transaction = KVT_SQL_TRANSACTION_OPEN; break;
    case KVTSqlTransactionStep::Commit:
    case KVTSqlTransactionStep::Rollback: sock->transaction = KVT_SQL_TRANSACTION_NONE; break;
    case KVTSqlTransactionStep::None: break;
  }
}

void KVTSqlTransactionLose(const KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept {
  KVTBaseErrLogPrint(kError, "sql (%s): connection lost inside a transaction on socket %d: its work is gone, not run again",
                     inst->type, static_cast<int>(sock->id));
  sock->transaction = KVT_SQL_TRANSACTION_LOST;
}

bool KVTSqlTransactionRefuses(const KVTSqlInstance *inst, KVTSqlSocket *sock, KVTSqlTransactionStep step) noexcept {
  if (sock->transaction != KVT_SQL_TRANSACTION_LOST) return false;
  switch (step) {
    case KVTSqlTransactionStep::Rollback: sock->transaction = KVT_SQL_TRANSACTION_NONE; return false;
    case KVTSqlTransactionStep::Commit:
      sock->transaction = KVT_SQL_TRANSACTION_NONE;
      KVTBaseErrLogPrint(kError, "sql (%s): COMMIT refused: the transaction was lost with its connection", inst->type);
      return true;
    default:
      KVTBaseErrLogPrint(kError, "sql (%s): statement refused: the transaction was lost with its connection, "
                         "roll it back first", inst->type);
      return true;
  }
}
