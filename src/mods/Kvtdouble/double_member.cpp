// The OTP step's common start (the member row and its checks), the OTP type
// code lookup and the failure count with its lock.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "escape.h"
#include "decimal.h"
#include "account_state.h"
#include "double_stage.h"
#include "module_log.h"
#include "reply_actions.h"
#include "set_user.h"
#include "sql_pool.h"
#include "statement_run.h"

namespace kvt::dbl {
namespace {

bool empty(const char *s) { return !s || !*s; }
// NULL never compares equal, not even to another NULL.
bool eq(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// The login comes from the onepass kind of NAS (for the OTP status cause).
bool from_onepass_nas(const PostAuth &c) {
  // Without a NAS-Identifier the login never counts as onepass. For a NONE member, the
  // NAS-Identifier or the NAS table id must equal nasid_message; for other kinds, a matching
  // NAS-Identifier or the onepass kind is enough.
  if (!c.nas) return false;
  if (c.request->user_type == USER_TYPE_NONE)
    return eq(c.nas, c.cfg.nasid_message) || eq(c.nas_table(), c.cfg.nasid_message);
  return eq(c.nas, c.cfg.nasid_message) || c.request->user_type == USER_TYPE_ONEPASS;
}

bool is_digest_first_request(const PostAuth &c) {
  // Only an accepted password with no State and no Realm OTP can start a challenge; a NONE member
  // then needs the NAS table id equal to nas_id, and other kinds need the digest kind.
  if (c.request->reply->code != PW_AUTHENTICATION_ACK || c.state || c.has_realm_otp()) return false;
  if (c.request->user_type == USER_TYPE_NONE) return eq(c.nas_table(), c.cfg.nas_id);
  return c.request->user_type == USER_TYPE_DIGEST;
}

// Sets authname to "OTP(" + otp_type + ")", replacing whatever it held.
void wrap_with_type(REQUEST *request) { set_wrapped_authname(request, request->otp_type); }

// Account state and OTP status; answers -1 when the member may go on.
int member_checks(PostAuth &c, OTPSQL_ROW row) {
  // The portal flag is column 1; a refusing account state rule rejects the member and sets
  // ext_user from the token settings.
  int portal = decimal_int(row[1]);
  if (const AccountStateRule *rule = account_state_rule(portal, true)) {
    c.member_reject_text("", "");
    account_state_refuse(*rule, c.request, kPost, c.user);
    c.request->ext_user = c.cfg.token.set_ext_user_flag;
    return c.end(RLM_MODULE_OK);
  }
  if (empty(row[2])) {
    log_line(L_ERR, kPost, "OTP_status is NULL");
    c.member_reject_text("err_auth_999", "OTP_status is NULL in [OTP_member]");
    return c.end(RLM_MODULE_OK);
  }
  debug_line(kPost, "OTP_status is [%s]", row[2]);
  // Only the exact status "1" goes on (answer -1); "0" or "2" go to refuse_locked.
  if (strcmp(row[2], "1") != 0) return refuse_locked(c, portal, row[2]);
  return -1;
}

}  // namespace

// A portal flag of 15 or less gives err_auth_017_6 with the status text; higher flags give
// err_auth_018_1 on a onepass NAS and err_auth_018_3 otherwise, both with max_fail_count.
int refuse_locked(PostAuth &c, int portal, const char *status) {
  log_line(L_ERR, kPost, "OTP status is abnormal");
  if (portal <= 15)
    KVT_MEMBER_REJECT(c, err_auth_017_6, status);
  else if (from_onepass_nas(c))
    KVT_MEMBER_REJECT(c, err_auth_018_1, KVTRadMlibMainConfig.max_fail_count);
  else
    KVT_MEMBER_REJECT(c, err_auth_018_3, KVTRadMlibMainConfig.max_fail_count);
  return c.end(RLM_MODULE_OK);
}

// Steps run in a fixed order: wrap authname, set the SQL user, take the first socket, select and
// fetch the member, check it, take the second socket, then challenge or verify. Before the select
// succeeds, release is used, since there is no result to finish; after it, end is used.
int otp_step(PostAuth &c) {
  c.wrap_authname();
  char sql_user[kMaxUserName];
  if (set_user(c.inst, c.request, sql_user) < 0) {
    log_line(L_ERR, kPost, "SQL set user fail");
    return RLM_MODULE_FAIL;
  }
  if (!(c.first = pool_get_socket(c.inst))) {
    log_line(L_ERR, kPost, "SQL socket is NULL");
    return c.release(RLM_MODULE_FAIL);
  }
  if (!run_statement(c.inst, c.first, kPost, member_select_statement(c.inst, c.request), StatementKind::kSelect))
    return c.release(RLM_MODULE_FAIL);
  if (pool_fetch_row(c.first, c.inst) != 0) {
    log_line(L_ERR, kPost, "database fetch error");
    return c.end(RLM_MODULE_FAIL);
  }
  // Member row columns read here and in the callers: 0 OTP_flag, 1 portal flag, 2 OTP status, 3
  // e-mail, 4 external e-mail, 5 phone, 13 failure count.
  OTPSQL_ROW row = c.first->row;
  // No member row means reject err_auth_018_5. end runs first, so the type code lookup takes its
  // own socket; when it answers 1, authname becomes "OTP(type)" in place of the wrap made at 726.
  if (!row) {
    log_line(L_ERR, kPost, "no data");
    KVT_MEMBER_REJECT(c, err_auth_018_5);
    c.end(RLM_MODULE_OK);
    if (c.request->password && otp_type_code_select(c.inst, c.request) == 1) wrap_with_type(c.request);
    return RLM_MODULE_OK;
  }
  if (empty(row[0])) {
    log_line(L_ERR, kPost, "OTP_flag is NULL");
    c.member_reject_text("err_auth_999", "OTP_flag is NULL in [OTP_member]");
    return c.end(RLM_MODULE_OK);
  }
  debug_line(kPost, "OTP_flag is [%s]", row[0]);
  if (empty(row[1])) {
    log_line(L_ERR, kPost, "OTP_portal_flag is NULL");
    c.member_reject_text("err_auth_999", "OTP_portal_flag is NULL in [OTP_member]");
    return c.end(RLM_MODULE_OK);
  }
  debug_line(kPost, "OTP_portal_flag is [%s]", row[1]);
  // member_checks answers -1 to go on; any other value is already the stage result.
  if (int r = member_checks(c, row); r >= 0) return r;
  debug_line(kPost, "OTP status is normal");
  if (!(c.second = pool_get_socket(c.inst))) {
    log_line(L_ERR, kPost, "SQL socket is NULL");
    return c.end(RLM_MODULE_FAIL);
  }
  // Parsed only after all checks pass; otp_challenge and otp_verify both read it from c.
  c.otp_flag = decimal_int(row[0]);
  return is_digest_first_request(c) ? otp_challenge(c) : otp_verify(c);
}

// Answers 1 when a type code row was read, 0 when the lookup is skipped or finds nothing usable,
// and -1 on a socket or database error. The password must be at least seven characters with '|' at
// index 6: for "123456|abc" the code is "123456" and, when the row's flag is 0, init_code becomes
// "abc".
int otp_type_code_select(OTPSQL_INST *inst, REQUEST *request) {
  constexpr const char *kFn = "otp_type_code_select";
  const char *version = KVTRadMlibMainConfig.version_info;
  if (!eq(version, "6.3")) {
    debug_line(kFn, "version_info is [%s], skip it...", version ? version : "");
    return 0;
  }
  const char *user = request_user(request);
  const VALUE_PAIR *password = KVTRadSlibValuePairFind(request->packet->vps, PW_USER_PASSWORD);
  if (!password) {
    log_line(L_ERR, kFn, "User-Password not found for user[%s]", user);
    return 0;
  }
  if (password->length < 7 || password->vp_strvalue[6] != '|') {
    // The password is not shown.
    debug_line(kFn, "User-Password is [%s], skip it...", std::string(password->length, '*').c_str());
    return 0;
  }
  std::string code(password->vp_strvalue, 6);
  auto &cfg = *static_cast<double_config *>(inst->config);
  SQLSOCK *sock = pool_get_socket(inst);
  if (!sock) {
    log_line(L_ERR, kFn, "SQL socket is NULL");
    return -1;
  }
  auto select = fill_statement(setting_plans(inst), cfg.otp_type_code_select_query, {escaped(code.c_str())});
  if (!run_statement(inst, sock, kFn, select, StatementKind::kSelect)) {
    pool_release_socket(inst, sock);
    return -1;
  }
  // Starts at 1 and is lowered by the fetch error (-1), a missing row (0) or an empty flag (0).
  int answer = 1;
  if (pool_fetch_row(sock, inst) != 0) {
    log_line(L_ERR, kFn, "database fetch error");
    answer = -1;
  } else if (!sock->row) {
    log_line(L_ERR, kFn, "no data");
    answer = 0;
  } else if (empty(sock->row[0])) {
    debug_line(kFn, "OTP_type_code.OTP_flag is NULL[%s], code[%s]", user, code.c_str());
    answer = 0;
  } else {
    // request->otp_flag is set only on this path; an empty type column stores "UNKNOWN".
    request->otp_flag = decimal_int(sock->row[0]);
    if (empty(sock->row[1])) {
      debug_line(kFn, "OTP_type_code.OTP_type is NULL[%s], code[%s], set \"UNKNOWN\"", user, code.c_str());
      KVTRadSlibStrLCpyFunc(request->otp_type, "UNKNOWN", sizeof request->otp_type);
    } else {
      KVTRadSlibStrLCpyFunc(request->otp_type, sock->row[1], sizeof request->otp_type);
    }
  }
  // The select is finished and the socket returned on every path that ran the select.
  inst->module->sql_finish_select_query(sock, sql_config(inst));
  pool_release_socket(inst, sock);
  // password still points into the packet's pairs, so the text after the bar can be copied here.
  if (answer == 1 && request->otp_flag == 0)
    KVTRadSlibStrLCpyFunc(request->init_code, password->vp_strvalue + 7, sizeof request->init_code);
  return answer;
}

// member_select1_query receives the password seed three times as literals.
Statement member_select_statement(OTPSQL_INST *inst, REQUEST *request) {
  const auto &cfg = *static_cast<const double_config *>(inst->config);
  ExpansionLiteral seed(KVTRadMlibMainConfig.password_seed);
  return expand_statement(request, setting_plans(inst), cfg.member_select1_query, {seed, seed, seed});
}

// Builds "OTP(inner)" in a local buffer first, so inner may be request->authname itself. The
// result is capped at 63 characters: "SW" gives "OTP(SW)" (7), while a 63-character inner gives 63
// characters with the closing parenthesis cut off.
void set_wrapped_authname(REQUEST *request, const char *inner) {
  constexpr size_t kRoom = sizeof request->authname - 1;
  size_t inner_length = inner ? strnlen(inner, kRoom) : 0;
  char wrapped[kRoom + 5];
  memcpy(wrapped, "OTP(", 4);
  if (inner_length) memcpy(wrapped + 4, inner, inner_length);
  wrapped[4 + inner_length] = ')';
  size_t length = std::min(inner_length + 5, kRoom);
  memcpy(request->authname, wrapped, length);
  request->authname[length] = '\0';
}

// Runs the member select on the given socket and calls use only when a row is fetched. The select
// is finished whenever it ran, and the answer says whether use ran.
bool reread_member(OTPSQL_INST *inst, REQUEST *request, SQLSOCK *sock, const char *function,
                   const std::function<void(OTPSQL_ROW)> &use) {
  if (!run_statement(inst, sock, function, member_select_statement(inst, request), StatementKind::kSelect))
    return false;
  bool read = false;
  if (pool_fetch_row(sock, inst) != 0) {
    log_line(L_ERR, function, "database fetch error");
  } else if (!sock->row) {
    log_line(L_ERR, function, "no data");
  } else {
    use(sock->row);
    read = true;
  }
  inst->module->sql_finish_select_query(sock, sql_config(inst));
  return read;
}

// Answers 1 when the count was stored and 0 when it was not; a count of 0 only resets the stored
// count and sets no cause.
int fail_count_update(OTPSQL_INST *inst, REQUEST *request, SQLSOCK *sock, int count) {
  constexpr const char *kFn = "fail_count_update";
  auto &cfg = *static_cast<double_config *>(inst->config);
  int max = KVTRadMlibMainConfig.max_fail_count;
  auto count_statement = [&](int value) {
    return expand_statement(request, setting_plans(inst), cfg.otp_member_failcount_update_query, {value, max});
  };
  if (count == 0) {
    if (!run_and_finish(inst, sock, kFn, count_statement(0))) return 0;
    debug_line(kFn, "Now OTP_fail_count is reset");
    return 1;
  }
  // The count statement adds this failure in the database (up to the
  // limit); the count that decides is the one the database holds after it,
  // read back in the same transaction, so that the servers of a site
  // sharing the member row never give it more than max_fail_count guesses.
  // Cause and lock follow the count read by the attempt that committed.
  int now = 0;
  bool stored = run_transaction(inst, sock, kFn, [&] {
    if (!run_and_finish(inst, sock, kFn, count_statement(count))) return false;
    // column 13: an empty count reads as 0
    if (!reread_member(inst, request, sock, kFn, [&](OTPSQL_ROW row) { now = decimal_int(row[13]); })) return false;
    // With max 0 no lock happens; with max 5 a re-read count of 4 stays open, while 5 also sets
    // the OTP status to 0 inside the same transaction.
    if (max == 0 || now < max) return true;
    return run_and_finish(inst, sock, kFn,
                          expand_statement(request, setting_plans(inst), cfg.otp_member_otp_status_update_query, {0}));
  });
  // On failure no cause is set, and the caller sees 0.
  if (!stored) {
    log_line(L_ERR, kFn, "the failure of user[%s] could not be counted", request_user(request));
    return 0;
  }
  // With max 5, a count of 4 gives err_auth_018_2 with 4 and 5; 5 or more gives err_auth_018_3.
  if (max == 0) return 1;
  if (now < max)
    KVT_SET_CAUSE(request, err_auth_018_2, now, max);
  else
    KVT_SET_CAUSE(request, err_auth_018_3, now, max);
  return 1;
}

}  // namespace kvt::dbl
