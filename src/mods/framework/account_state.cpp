/*
 * Maps a member status code to the first rule that refuses it, falling back to a
 * temporary-password rule for odd codes, and turns a rule into its log line and request cause.
 * Callers look the rule up with account_state_rule and, when one comes back, pass it to
 * account_state_refuse. That call reads the template from the server's error settings at the time
 * it runs, so a changed setting takes effect on the next refusal.
 */
#include "account_state.h"

#include "module_log.h"
#include "reply_actions.h"

namespace kvt {
namespace {

// Searched in order and the first match wins: 6 and 14 hit the first row, 12 the second and 8 the
// third. No row matches an odd code, so odd codes fall through to kTemporary.
const AccountStateRule kRules[] = {
    {[](int s) { return s == 2 || s == 6 || s == 10 || s == 14; },
     [](const char *fn, const char *user) {
       log_line(L_ERR, fn, "user[%s] password is not changed for a long period of time", user);
     },
     false, "err_auth_017_3", &ERRCFG::err_auth_017_3},
    {[](int s) { return s == 4 || s == 12; },
     [](const char *fn, const char *user) {
       log_line(L_ERR, fn, "user[%s] is not connected for a long period of time", user);
     },
     false, "err_auth_017_4", &ERRCFG::err_auth_017_4},
    {[](int s) { return s == 8; },
     [](const char *fn, const char *) {
       log_line(L_ERR, fn, "reached MAX_FAIL_COUNT [%d] - WEB", KVTRadMlibMainConfig.max_fail_count);
     },
     true, "err_auth_017_5", &ERRCFG::err_auth_017_5},
};

// With no matches function it is never found by the loop, only through the odd-code test below.
const AccountStateRule kTemporary = {
    nullptr,
    [](const char *fn, const char *user) { log_line(L_ERR, fn, "cannot use a temporary password for user[%s]", user); },
    false, "err_auth_017_2", &ERRCFG::err_auth_017_2};

}  // namespace

const AccountStateRule *account_state_rule(int code, bool negative_odd_refused) {
  for (const AccountStateRule &rule : kRules)
    if (rule.matches(code)) return &rule;
  // In C++ an odd negative code leaves a remainder of -1, so -3 passes the odd test and is refused
  // only when negative_odd_refused. A code of 0 and any unmatched even code give nullptr.
  if (code % 2 != 0 && (code > 0 || negative_odd_refused)) return &kTemporary;
  return nullptr;
}

void account_state_refuse(const AccountStateRule &rule, REQUEST *request, const char *function, const char *user) {
  const char *tmpl = KVTRadMlibMainConfig.errcfg.*rule.tmpl;
  rule.write_line(function, user);
  // Only the with_count row passes max_fail_count as the template's argument.
  if (rule.with_count)
    set_cause(request, rule.cause, tmpl, {KVTRadMlibMainConfig.max_fail_count});
  else
    set_cause(request, rule.cause, tmpl);
}

}  // namespace kvt
