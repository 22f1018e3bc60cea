/*
 * Builds SQL statements and runs them on a reserved handle: templates are filled printf-style,
 * then expanded by radius_xlat into a fixed-size Statement. run_text logs a failed statement with
 * its secrets masked, and run_and_finish also finishes a successful query. TransactionAttempt
 * starts a transaction when constructed and commit ends it. Its destructor rolls back a
 * transaction that was neither committed nor lost, or drops the connection when it was lost.
 */
#include "statement_run.h"

#include <cstring>
#include <ctime>
#include <string_view>

#include "escape.h"
#include "mask.h"
#include "module_log.h"
#include "sql_pool.h"
#include "template_format.h"
#include "time_stamp.h"

namespace kvt {
namespace {

// Seven fill placeholders, the table month plus six values, match the seven arguments in
// login_history_statement; the doubled %% survive the fill as single % markers for radius_xlat.
constexpr const char *kLoginHistoryInsert =
    "insert delayed into auth_log_%s (timestamp,user_name,user_real_name,dept_name,calling_station_id,"
    "framed_ip_address,nas_ip_address,nas_port_no,client_ip_address,user_policy_profile_name,auth_type,result,"
    "cause_code,cause,quarantine,extra_column1,extra_column2) values ('%%O','%%{SQL-User-Name}','%s','%s',"
    "'%%{Calling-Station-Id}','%%{Framed-IP-Address}','%%{NAS-IP-Address}','%%{NAS-Port}','%%{Client-IP-Address}',"
    "'%s','OTP(1pass)','Y','','','%d','%s','%s')";
// The plan is built once, at static initialisation.
const TemplatePlan kLoginHistory(kLoginHistoryInsert);

// Runs the statement's text (null: it could not be made).
bool run_text(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const char *statement, StatementKind kind,
              std::initializer_list<const char *> secrets) {
  // A null statement keeps rc at -1 and is logged with placeholder text.
  int rc = -1;
  if (statement)
    rc = kind == StatementKind::kSelect ? pool_select_query(sock, inst, statement) : pool_query(sock, inst, statement);
  if (rc == 0) return true;
  // Both the statement and the driver's error are masked with the caller's secrets before logging.
  std::string shown = statement ? mask_statement(statement, secrets) : "(statement cannot be made from its template)";
  const char *error = inst->module->sql_error(sock, sql_config(inst));
  log_line(L_ERR, function, "database query error, %s: %s", shown.c_str(),
           mask_database_error(error ? error : "", secrets).c_str());
  return false;
}

bool finish(OTPSQL_INST *inst, SQLSOCK *sock, bool ran) {
  // Only a successful query is finished here.
  if (ran) inst->module->sql_finish_query(sock, sql_config(inst));
  return ran;
}

}  // namespace

bool run_statement(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const std::optional<std::string> &statement,
                   StatementKind kind, std::initializer_list<const char *> secrets) {
  return run_text(inst, sock, function, statement ? statement->c_str() : nullptr, kind, secrets);
}

bool run_statement(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const Statement &statement,
                   StatementKind kind, std::initializer_list<const char *> secrets) {
  return run_text(inst, sock, function, statement ? statement.c_str() : nullptr, kind, secrets);
}

bool run_and_finish(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const std::optional<std::string> &statement,
                    std::initializer_list<const char *> secrets) {
  return finish(inst, sock, run_statement(inst, sock, function, statement, StatementKind::kQuery, secrets));
}

bool run_and_finish(OTPSQL_INST *inst, SQLSOCK *sock, const char *function, const Statement &statement,
                    std::initializer_list<const char *> secrets) {
  return finish(inst, sock, run_statement(inst, sock, function, statement, StatementKind::kQuery, secrets));
}

TransactionAttempt::TransactionAttempt(OTPSQL_INST *inst, SQLSOCK *sock, const char *function)
    : inst_(inst), sock_(sock), function_(function) {
  // Nothing is open yet: a lost connection may still be connected again.
  if (run_and_finish(inst, sock, function, std::string("start transaction"))) open_.emplace(sock);
}

bool TransactionAttempt::commit() {
  // Call only after the constructor opened the transaction, since a failed commit reads open_.
  committed_ = run_and_finish(inst_, sock_, function_, std::string("commit"));
  if (!committed_ && open_->lost())
    log_line(L_ERR, function_, "commit lost with its connection: whether it was applied is unknown, "
                               "the transaction runs again from its start");
  return committed_;
}

TransactionAttempt::~TransactionAttempt() {
  if (!open_ || committed_) return;
  if (!open_->lost()) {
    // The pending select is finished first, so that the handle takes the rollback.
    inst_->module->sql_finish_select_query(sock_, sql_config(inst_));
    // A rollback that itself finds the connection lost marks the transaction lost through
    // mark_lost, so the check below drops the connection.
    if (pool_query(sock_, inst_, "rollback") == 0) inst_->module->sql_finish_query(sock_, sql_config(inst_));
  }
  // The database rolled the transaction back with the connection: the
  // handle forgets it, and its next statement connects again.
  if (open_->lost()) pool_drop_connection(sock_, inst_);
}

// Doubles every % so that radius_xlat yields the value literally: "a%b" appends "a", then "%%",
// then "b", giving "a%%b".
ExpansionLiteral::ExpansionLiteral(const char *value) : text_(value ? value : "") {
  size_t percent = text_.find('%');
  if (percent == std::string_view::npos) return;
  doubled_.reserve(text_.size() + 8);
  for (size_t at = 0; at < text_.size();) {
    if (percent == std::string_view::npos) percent = text_.size();
    doubled_.append(text_.data() + at, percent - at);
    if (percent < text_.size()) doubled_ += "%%";
    at = percent + 1;
    percent = text_.find('%', at);
  }
  text_ = doubled_;
}

Statement expand_statement(REQUEST *request, const char *formatted) {
  Statement statement;
  if (!formatted) return statement;
  size_t length = radius_xlat(statement.text_, sizeof statement.text_, formatted, request, kModule.escape);
  // Not made when expansion gives nothing or fills the buffer to its end.
  statement.made_ = length > 0 && length < sizeof statement.text_;
  return statement;
}

Statement expand_statement(REQUEST *request, const TemplatePlans *plans, const char *tmpl,
                           std::initializer_list<TemplateArg> args) {
  const TemplatePlan *plan = template_plan(plans, tmpl);
  char filled[kMaxStatement];
  // An unknown template or a failed fill gives a Statement that is not made.
  bool made = plan && plan->fill_into(filled, sizeof filled, args) != TemplatePlan::kNotFilled;
  return expand_statement(request, made ? filled : nullptr);
}

Statement fill_statement(const TemplatePlans *plans, const char *tmpl, std::initializer_list<TemplateArg> args) {
  Statement statement;
  const TemplatePlan *plan = template_plan(plans, tmpl);
  // Filled only, without radius_xlat expansion.
  statement.made_ = plan && plan->fill_into(statement.text_, sizeof statement.text_, args) != TemplatePlan::kNotFilled;
  return statement;
}

Statement login_history_statement(REQUEST *request) {
  char filled[kMaxStatement];
  // The month of the request's timestamp picks the table; the text values are escaped before the
  // fill.
  size_t length = kLoginHistory.fill_into(
      filled, sizeof filled,
      {month_of(request->timestamp), escaped(request->user_real_name), escaped(request->dept_name),
       escaped(request->user_policy_profile_name), request->quarantine,
       escaped(request->extra_column1), escaped(request->extra_column2)});
  return expand_statement(request, length == TemplatePlan::kNotFilled ? nullptr : filled);
}

}  // namespace kvt
