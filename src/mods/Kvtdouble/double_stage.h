// The stage methods of Kvtdouble and the working state of one POST_AUTH
// call that its steps share.
#ifndef KVT_DOUBLE_STAGE_H
#define KVT_DOUBLE_STAGE_H

#include <functional>
#include <optional>
#include <string>

#include "double_config.h"
#include "otpsql_inst.h"
#include "statement_run.h"
#include "template_format.h"

namespace kvt::dbl {

// PRE_AUTH: keeps an OTP typed as Realm.
int pre_authenticate(void *instance, REQUEST *request);
// POST_AUTH: the decision, the OTP challenge and the verification.
int post_authenticate(void *instance, REQUEST *request);

// Looks up the OTP type code typed before "|" in the password: 1 found (the
// request's otp_flag and otp_type are set), 0 not applicable or not found,
// -1 database failure.
int otp_type_code_select(OTPSQL_INST *inst, REQUEST *request);
// Counts a failure of the member (count: what the member row read plus this
// one) or, with count 0, resets the count, on a handle the caller holds.
// A failure sets the cause from the count the database holds afterwards
// and locks the member's OTP use once it reaches the server's
// max_fail_count. 1 done, 0 failed (with the error line; nothing stays).
int fail_count_update(OTPSQL_INST *inst, REQUEST *request, SQLSOCK *sock, int count);
// The member row's select, formatted and expanded for the request.
Statement member_select_statement(OTPSQL_INST *inst, REQUEST *request);

// Sets the request's authname to "OTP(<inner>)", cut to the characters the
// field holds; inner may be the authname itself.
void set_wrapped_authname(REQUEST *request, const char *inner);
// Reads the member row again on sock and hands it to use: false (with the
// error line) when it cannot be read.
bool reread_member(OTPSQL_INST *inst, REQUEST *request, SQLSOCK *sock, const char *function,
                   const std::function<void(OTPSQL_ROW)> &use);

inline constexpr const char *kPost = "post_authenticate";

// One POST_AUTH call.
struct PostAuth {
  PostAuth(OTPSQL_INST *i, REQUEST *r) : inst(i), cfg(*static_cast<double_config *>(i->config)), request(r) {}

  OTPSQL_INST *inst;
  double_config &cfg;
  REQUEST *request;
  const char *user = "";
  const char *state = nullptr;  // the request's State text, if any
  const char *nas = nullptr;    // the request's NAS-Identifier text, if any
  SQLSOCK *first = nullptr;
  SQLSOCK *second = nullptr;
  int otp_flag = 0;

  bool has_realm_otp() const { return request->otp_number[0] != '\0'; }
  const char *nas_table() const { return request->client ? request->client->nas_id : ""; }
  // The State of this module's challenge to this user, not yet expired
  // (checked once a call).
  bool state_is_ours() const;
  mutable std::optional<bool> state_verified;

  // "OTP(" + authname + ")", cut to 63 characters.
  void wrap_authname();
  // Reply Access-Reject, the status-error pair, otp_fail, and the cause.
  void member_reject(const char *cause, const char *tmpl, std::initializer_list<TemplateArg> args = {});
  void member_reject_text(const char *cause, const char *text);
  // Finish-select on the first handle, both handles back, SQL-User-Name
  // gone; answers result.
  int end(int result);
  // The same without the finish-select.
  int release(int result);
};

// The OTP step after the decision: member row, checks, then the challenge
// or the verification.
int otp_step(PostAuth &call);
// The member's OTP use is locked (OTP_status other than "1"): the reject
// whose cause the account state and the NAS choose; ends the call.
int refuse_locked(PostAuth &call, int portal, const char *status);
// The OTP challenge of a first digest request.
int otp_challenge(PostAuth &call);
// The verification of a typed OTP.
int otp_verify(PostAuth &call);

}  // namespace kvt::dbl

// Sets a member reject with the cause named by a server message template.
#define KVT_MEMBER_REJECT(call, name, ...) \
  (call).member_reject(#name, KVTRadMlibMainConfig.errcfg.name, {__VA_ARGS__})

#endif
