// The OTP server agent's JSON result, and the cause its answer gives.
#include <jansson.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal.h"
#include "hw_token.h"
#include "module_log.h"
#include "reply_actions.h"

namespace kvt {
namespace {

// Tag of the debug and error lines written while a result is read.
constexpr const char *kReader = "json_parser_get_result";

// A null member name, an absent member and a non-string member all give nullptr, so a token that
// is not configured leaves its field alone.
const char *member_text(json_t *root, const char *name) {
  if (!name) return nullptr;
  json_t *m = json_object_get(root, name);
  return m && json_is_string(m) ? json_string_value(m) : nullptr;
}

// An absent or non-string member leaves out as it was.
void copy_member(json_t *root, const char *name, char (&out)[40]) {
  if (const char *v = member_text(root, name)) KVTRadSlibStrLCpyFunc(out, v, sizeof out);
}

// missing is answered only when the member is absent or not a string; a string without digits
// reads as 0.
int number_or(json_t *root, const char *name, int missing) {
  const char *v = member_text(root, name);
  return v ? decimal_int(v) : missing;
}

// A signed decimal at the start of the text: an optional "-", then digits
// up to the first other character; no digits give 0.
long code_number(const char *text) {
  bool negative = *text == '-';
  long v = 0;
  // The loop stops once v reaches 100000000, so at most nine digits are read and the value stays
  // well inside long. For example, "-6020x" gives -6020.
  for (const char *p = text + negative; *p >= '0' && *p <= '9' && v < 100000000; ++p) v = v * 10 + (*p - '0');
  return negative ? -v : v;
}

// The arguments each cause template is given, and kRunUpdate for the row that sets no cause.
enum class Args { kNone, kVendorApi, kUserSerialOffset, kSerialOffset, kSerial, kRunUpdate };

struct AgentCause {
  long value;
  const char *cause;
  char *ERRCFG::*tmpl;
  Args args;
};

// Each row is compared with both the agent's return value and its code text, and the first row
// that equals either one wins.
const AgentCause kAgentCauses[] = {
    {-1, "err_auth_021_5", &ERRCFG::err_auth_021_5, Args::kVendorApi},
    {-2, "err_auth_021_6", &ERRCFG::err_auth_021_6, Args::kVendorApi},
    {6000, nullptr, nullptr, Args::kRunUpdate},
    {6001, "err_auth_017_0", &ERRCFG::err_auth_017_0, Args::kNone},
    {6002, "err_auth_021_1", &ERRCFG::err_auth_021_1, Args::kUserSerialOffset},
    {6003, "err_auth_021_2", &ERRCFG::err_auth_021_2, Args::kSerialOffset},
    {6010, "err_auth_021_3", &ERRCFG::err_auth_021_3, Args::kNone},
    {6020, "err_auth_021_4", &ERRCFG::err_auth_021_4, Args::kSerial},
};

}  // namespace

// Answers -1 on unparsable text and leaves result untouched. Otherwise it answers 0; each absent
// member leaves its field as it was, except the two counts.
int json_parser_get_result(const TokenSettings &s, const char *result_msg, AgentResult &result, int *offset) {
  if (debug_flag) {
    std::string rule(77, '=');
    debug_line(kReader, "%s", rule.c_str());
    debug_line(kReader, "%s", result_msg);
    debug_line(kReader, "%s", rule.c_str());
  }
  json_error_t error;
  json_t *root = json_loads(result_msg, 0, &error);
  if (!root) {
    log_line(L_ERR, kReader, "json error : on line %d: %s\n", error.line, error.text);
    return -1;
  }
  copy_member(root, s.code_token, result.code);
  copy_member(root, s.msg_token, result.msg);
  copy_member(root, s.timestamp_token, result.timestamp);
  if (const char *v = member_text(root, s.otp_offset_token)) {
    result.offset_seconds = decimal_int(v);
    // Integer division truncates toward zero before abs, so -150 seconds gives -2 and then an
    // offset of 2 minutes. Only the size of the drift reaches offset, not its sign.
    if (offset) *offset = abs(result.offset_seconds / 60);
  }
  // -1 marks a count the agent did not send.
  result.authCnt = number_or(root, s.authCnt_token, -1);
  result.failCnt = number_or(root, s.failCnt_token, -1);
  // The member texts were copied into result above, so releasing the tree here leaves result
  // intact.
  json_decref(root);
  return 0;
}

namespace {

// The first row whose value the agent's result or its code equals.
const AgentCause *cause_of(const HwCheck &check) {
  long y = code_number(check.agent.code);
  for (const AgentCause &c : kAgentCauses)
    if (c.value == check.hw_otp_ret || c.value == y) return &c;
  return nullptr;
}

}  // namespace

// True only when the matched row is the one with value 6000.
bool agent_counts_failure(const HwCheck &check) {
  const AgentCause *c = cause_of(check);
  return c && c->args == Args::kRunUpdate;
}

// Answers true only for the kRunUpdate row, which sets no cause. Every other path sets a cause and
// answers false, and err_auth_999 is used when no row matches.
bool agent_cause(REQUEST *request, const HwCheck &check, const char *user) {
  const AgentCause *c = cause_of(check);
  if (!c) {
    set_fixed_cause(request, "err_auth_999", "Unknown error in HW OTP");
    return false;
  }
  const TokenRecord &r = check.record;
  // After a refusal the token's offset holds a marker: the drift the agent
  // reported is the offset shown.
  int offset_seconds = check.agent.offset_seconds;
  // The template is read from the current error settings on each call; the kRunUpdate row has
  // none.
  const char *tmpl = c->tmpl ? KVTRadMlibMainConfig.errcfg.*c->tmpl : nullptr;
  switch (c->args) {
    case Args::kRunUpdate: return true;
    case Args::kNone: set_cause(request, c->cause, tmpl); break;
    case Args::kVendorApi: set_cause(request, c->cause, tmpl, {r.vendor_code, r.api_code}); break;
    case Args::kUserSerialOffset: set_cause(request, c->cause, tmpl, {user, r.serial_number, offset_seconds}); break;
    case Args::kSerialOffset: set_cause(request, c->cause, tmpl, {r.serial_number, offset_seconds}); break;
    case Args::kSerial: set_cause(request, c->cause, tmpl, {r.serial_number}); break;
  }
  return false;
}

}  // namespace kvt
