// Transactions across a lost connection. A connection that goes takes the
// transaction open on it: the server rolls its work back. Running the
// statement again on a new connection would run it outside any transaction
// and answer success for what is in truth a lost update, so the layer answers
// the loss instead and refuses the transaction's later statements until the
// caller rolls it back. Internal to the database layer.
#ifndef KVT_SQL_TRANSACTION_H
#define KVT_SQL_TRANSACTION_H

#include "KVTSql.h"
#include "KVTSqlBackend.h"

// What a statement does to a transaction, read from its first words.
enum class KVTSqlTransactionStep { None, Begin, Commit, Rollback };

KVTSqlTransactionStep KVTSqlTransactionStepOf(const char *statement) noexcept;

// Whether a connection lost now would take work with it: what the backend
// knows of its session when it can tell, else the steps the socket has run.
bool KVTSqlTransactionHeld(const KVTSqlBackend *be, KVTSqlSocket *sock) noexcept;

// Notes the step of a statement that succeeded.
void KVTSqlTransactionNote(KVTSqlSocket *sock, KVTSqlTransactionStep step) noexcept;

// Marks the socket's transaction lost, with its error line.
void KVTSqlTransactionLose(const KVTSqlInstance *inst, KVTSqlSocket *sock) noexcept;

// On a socket whose transaction was lost: answers true, with its error line,
// for a statement that must not run (any but a ROLLBACK; a COMMIT ends the
// loss as well). A ROLLBACK ends the loss and runs.
bool KVTSqlTransactionRefuses(const KVTSqlInstance *inst, KVTSqlSocket *sock, KVTSqlTransactionStep step) noexcept;

#endif
