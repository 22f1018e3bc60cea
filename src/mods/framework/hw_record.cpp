// The hardware token record and the storage of the token's drift.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "decimal.h"
#include "escape.h"
#include "hw_token.h"
#include "reply_actions.h"
#include "module_log.h"
#include "sql_pool.h"
#include "statement_run.h"
#include "template_format.h"

namespace kvt {
namespace {

// Tag of the lines written while the token record is read.
constexpr const char *kSelect = "hw_otp_select";

bool empty(const char *s) { return !s || !*s; }

// Copies a column, or the default with its information line when empty.
void text_or_default(const char *column, const char *dflt, char *out, size_t size, const char *name,
                     const char *user) {
  if (!empty(column)) {
    KVTRadSlibStrLCpyFunc(out, column, size);
    return;
  }
  KVTRadSlibStrLCpyFunc(out, dflt ? dflt : "", size);
  log_line(L_INFO, kSelect, "HW OTP %s is NULL[%s], but default set[%s]", name, user, out);
}

// The period a token gets when its row gives none, chosen by the kind of its api_code.
int period_for(const TokenSettings &s, const char *api_code) {
  switch (api_kind(api_code)) {
    case ApiKind::kAgent1010: return s.default_hw_otp_period_011;
    case ApiKind::kVendor2001: return s.default_hw_otp_period_1001;
    default: return s.default_hw_otp_period;
  }
}

// Columns are read by position: 0 to 2 are the codes, 3 the serial number, 4 the key, 5 the drift,
// 6 the change date, 7 the period and 8 the algorithm. The caller has already refused a row whose
// column 3 is empty.
void fill(OTPSQL_ROW row, const TokenSettings &s, const char *user, TokenRecord &r) {
  text_or_default(row[0], s.default_hw_otp_api_code, r.api_code, sizeof r.api_code, "api_code", user);
  text_or_default(row[1], s.default_hw_otp_model_code, r.model_code, sizeof r.model_code, "model_code", user);
  text_or_default(row[2], s.default_hw_otp_vendor_code, r.vendor_code, sizeof r.vendor_code, "vendor_code", user);
  KVTRadSlibStrLCpyFunc(r.serial_number, row[3], sizeof r.serial_number);
  // A missing key leaves otp_key as hw_otp_select zeroed it.
  if (empty(row[4]))
    log_line(L_INFO, kSelect, "HW OTP otp_key is NULL[%s] : model = [%s], vendor = [%s], api = [%s], serial = [%s]",
             user, r.model_code, r.vendor_code, r.api_code, r.serial_number);
  else
    KVTRadSlibStrLCpyFunc(r.otp_key, row[4], sizeof r.otp_key);

  if (empty(row[5])) {
    r.otp_offset = s.default_hw_otp_offset;
    log_line(L_INFO, kSelect, "HW OTP otp_offset is NULL[%s], First time using", user);
  } else {
    r.otp_offset = decimal_int(row[5]);
  }
  char today[16];
  time_t now = time(nullptr);
  struct tm tm{};
  localtime_r(&now, &tm);
  strftime(today, sizeof today, "%Y%m%d", &tm);
  // A drift counts only on the day it was stored. An empty change date, or one whose first eight
  // characters differ from today's local YYYYMMDD, resets it to the default, so the first check of
  // a day searches again.
  if (empty(row[6])) {
    r.otp_offset = s.default_hw_otp_offset;
    log_line(L_INFO, kSelect, "HW OTP change_date is NULL[%s], First time using", user);
  } else if (strncmp(row[6], today, 8) != 0) {
    r.otp_offset = s.default_hw_otp_offset;
    log_line(L_INFO, kSelect, "HW OTP change_date is yesterday[%s], Yesterday using", user);
  }
  // With the default select query, columns 7 and 8 are empty literals, so these fallbacks are the
  // usual path.
  if (empty(row[7])) {
    r.otp_period = period_for(s, r.api_code);
    log_line(L_INFO, kSelect, "HW OTP otp_period is NULL[%s], Set otp_period[%d]", user, r.otp_period);
  } else {
    r.otp_period = decimal_int(row[7]);
  }
  if (empty(row[8])) {
    r.otp_algorithm = s.default_hw_otp_algorithm;
    log_line(L_INFO, kSelect, "HW OTP otp_algorithm is NULL[%s], Set otp_algorithm[%d]", user, r.otp_algorithm);
  } else {
    r.otp_algorithm = decimal_int(row[8]);
  }
}

}  // namespace

// kNoToken covers both no row and a row without a serial number, and each database fault gives
// kDatabaseFailure. The record is zeroed first, so any outcome other than kLoaded leaves it empty.
RecordOutcome hw_otp_select(OTPSQL_INST *inst, REQUEST *request, const char *select_template,
                            const TokenSettings &settings, TokenRecord &record) {
  memset(&record, 0, sizeof record);
  const char *user = request_user(request);
  SQLSOCK *sock = pool_get_socket(inst);
  if (!sock) {
    log_line(L_ERR, kSelect, "SQL socket is NULL");
    return RecordOutcome::kDatabaseFailure;
  }
  char statement[4096];
  std::optional<std::string> text;
  // Request values in the template are escaped by the module's escape function. When the expansion
  // writes nothing, text stays empty and run_statement is handed no statement.
  if (radius_xlat(statement, sizeof statement, select_template, request, kModule.escape) != 0) text = statement;
  RecordOutcome outcome = RecordOutcome::kLoaded;
  // A failed statement gives the socket back without finishing the select.
  if (!run_statement(inst, sock, kSelect, text, StatementKind::kSelect)) {
    pool_release_socket(inst, sock);
    return RecordOutcome::kDatabaseFailure;
  }
  if (pool_fetch_row(sock, inst) != 0) {
    log_line(L_ERR, kSelect, "database fetch error");
    outcome = RecordOutcome::kDatabaseFailure;
  } else if (!sock->row) {
    log_line(L_ERR, kSelect, "no data");
    outcome = RecordOutcome::kNoToken;
  } else if (empty(sock->row[3])) {
    log_line(L_ERR, kSelect, "HW OTP serial_number is NULL[%s]", user);
    outcome = RecordOutcome::kNoToken;
  } else {
    fill(sock->row, settings, user, record);
  }
  // Every outcome after a successful run finishes the select before the socket goes back to the
  // pool.
  inst->module->sql_finish_select_query(sock, sql_config(inst));
  pool_release_socket(inst, sock);
  return outcome;
}

// Writes the record's drift with the current time as its change date, which fill compares with
// today on the next read. It answers nothing, whether it succeeds or fails.
void hw_otp_offset_update(OTPSQL_INST *inst, REQUEST *, const char *update_template, const TokenRecord &record) {
  constexpr const char *kFn = "hw_otp_offset_update";
  SQLSOCK *sock = pool_get_socket(inst);
  if (!sock) {
    log_line(L_ERR, kFn, "SQL socket is NULL");
    return;
  }
  // The codes and serial number come from a database row, yet they are escaped before they go into
  // the statement.
  auto statement = fill_statement(setting_plans(inst), update_template,
                                 {record.otp_offset, time_stamp(time(nullptr)), escaped(record.model_code),
                                  escaped(record.vendor_code), escaped(record.serial_number)});
  // The query is finished only when it ran.
  if (run_statement(inst, sock, kFn, statement, StatementKind::kQuery))
    inst->module->sql_finish_query(sock, sql_config(inst));
  pool_release_socket(inst, sock);
}

}  // namespace kvt
