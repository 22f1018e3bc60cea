// Member status codes (the account's state on the web portal) that refuse
// a login, with their log lines and causes.
#ifndef KVT_ACCOUNT_STATE_H
#define KVT_ACCOUNT_STATE_H

#include "aaad.h"

namespace kvt {

struct AccountStateRule {
  bool (*matches)(int code);
  // Writes the rule's error line: with the user, or the server's
  // max_fail_count when with_count.
  void (*write_line)(const char *function, const char *user);
  bool with_count;
  const char *cause;
  char *ERRCFG::*tmpl;
};

// The rule that refuses the code, or nullptr when the account is usable.
// Temporary passwords are the odd codes: positive ones only unless
// negative_odd_refused.
const AccountStateRule *account_state_rule(int code, bool negative_odd_refused);

// Writes the rule's error line for function and sets the request's cause.
void account_state_refuse(const AccountStateRule &rule, REQUEST *request, const char *function, const char *user);

}  // namespace kvt

#endif
