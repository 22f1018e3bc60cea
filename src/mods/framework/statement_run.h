// Running a module's statements on a reserved handle, with the failure line
// every stage method writes.
#ifndef KVT_STATEMENT_RUN_H
#define KVT_STATEMENT_RUN_H

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "otpsql_inst.h"
#include "sql_pool.h"
#include "template_format.h"
#include "time_stamp.h"

namespace kvt {

enum class StatementKind { kQuery, kSelect };

inline constexpr size_t kMaxStatement = 4096;

// A statement made in place (on the stack of whoever holds it), or none
// when it could not be made.
class Statement {
 public:
  explicit operator bool() const { return made_; }
  const char *c_str() const { return text_; }

 private:
  friend Statement expand_statement(REQUEST *request, const char *formatted);
  friend Statement fill_statement(const TemplatePlans *plans, const char *tmpl,
                                  std::initializer_list<TemplateArg> args);
  char text_[kMaxStatement];
  bool made_ = false;
};

// Runs the statement (nullopt: it could not be made, which fails like a
// statement the database refused). On failure logs "database query error,
// <statement>: <driver's error>" for function, with the password seed and
// the given secrets masked, and answers false.
bool run_statement(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const std::optional<std::string> &statement,
                   StatementKind kind, std::initializer_list<const char *> secrets = {});
bool run_statement(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const Statement &statement,
                   StatementKind kind, std::initializer_list<const char *> secrets = {});

// Runs steps (a callable answering true on success) as one transaction on
// the handle, so that a count they change and then read back is this call's
// own whatever the other servers of the site do meanwhile: the row they
// change stays locked until the commit. Answers true once committed; what
// the steps read then is what the database holds, and a caller decides
// from the values of the attempt that committed, never from an earlier one.
// When a step or the commit fails, or a step throws, nothing of the attempt
// stays: it is rolled back, or went with its lost connection, which is never
// mended inside the transaction; the handle is never given back inside an
// open transaction. A failed attempt runs again from "start transaction"
// (on a new connection when the old one was lost), up to
// kTransactionAttempts in all: a database cluster refuses one of two
// commits that change one row at the same moment on two of its nodes, and a
// failover drops the connection. A commit whose connection was lost may
// have been applied or not: it is never taken for a success but runs again
// from the start, so a failure it counts is counted once more for each
// attempt whose commit was lost (which only locks earlier), never dropped.
// False when no attempt committed, or the handle cannot start one (the
// database cannot be reached).
inline constexpr int kTransactionAttempts = 3;
template <typename Steps>
bool run_transaction(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, Steps &&steps);

// One attempt of run_transaction, begun by its constructor ("start
// transaction", which may connect the handle first): until commit()
// succeeds, the destructor rolls it back, or drops the connection that the
// database lost with the transaction.
class TransactionAttempt {
 public:
  TransactionAttempt(OTPSQL_INST *inst, SQLSOCK *sock, const char *function);
  ~TransactionAttempt();
  TransactionAttempt(const TransactionAttempt &) = delete;
  TransactionAttempt &operator=(const TransactionAttempt &) = delete;
  // The transaction began.
  bool begun() const { return open_.has_value(); }
  // Commits: true once the database answered that it did.
  bool commit();

 private:
  OTPSQL_INST *inst_;
  SQLSOCK *sock_;
  const char *function_;
  bool committed_ = false;
  std::optional<InTransaction> open_;
};

// A column of a fetched row, copied out of it (NULL as empty): the row goes
// with its handle's next statement, or with the connection when a lost one
// is connected again, so what a later step needs is copied before that.
inline std::string column_text(const char *column) { return column ? column : ""; }

// Runs a statement that returns no rows and finishes it: false (with the
// error line) when it fails.
bool run_and_finish(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const std::optional<std::string> &statement,
                    std::initializer_list<const char *> secrets = {});
bool run_and_finish(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const Statement &statement,
                    std::initializer_list<const char *> secrets = {});

// A value placed as it is (an OTP, the password seed) into a template that
// the server expands afterwards: every "%" doubled, so that the expansion
// gives the value back unchanged. A value without "%" is viewed where it
// is, not copied; a literal stays where it is made (it may view itself).
class ExpansionLiteral {
 public:
  explicit ExpansionLiteral(const char *value);
  ExpansionLiteral(const ExpansionLiteral &) = delete;
  ExpansionLiteral &operator=(const ExpansionLiteral &) = delete;
  operator TemplateArg() const { return TemplateArg(text_); }
  std::string_view text() const { return text_; }

 private:
  std::string doubled_;
  std::string_view text_;
};

// The formatted statement expanded against the request with the module's
// escape function (4096 bytes); nullopt when there is none or it fails.
Statement expand_statement(REQUEST *request, const char *formatted);

// The template (found among plans, as fill_template finds it) filled with
// values as they are and expanded: what expand_statement gives for
// fill_template's statement of 4096 bytes, filled on the stack.
Statement expand_statement(REQUEST *request, const TemplatePlans *plans, const char *tmpl,
                           std::initializer_list<TemplateArg> args);

// The template (found among plans, as fill_template finds it) filled with
// values as they are: what fill_template gives for 4096 bytes.
Statement fill_statement(const TemplatePlans *plans, const char *tmpl, std::initializer_list<TemplateArg> args);

// The login history insert of a challenge: the fixed template filled with
// the request's escaped user fields, then expanded against the request.
Statement login_history_statement(REQUEST *request);

template <typename Steps>
bool run_transaction(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, Steps &&steps) {
  for (int attempt = 0; attempt < kTransactionAttempts; ++attempt) {
    TransactionAttempt open(inst, sock, function);
    if (!open.begun()) return false;
    if (steps() && open.commit()) return true;
  }
  return false;
}

}  // namespace kvt

#endif
