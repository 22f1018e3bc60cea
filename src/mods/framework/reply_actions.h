// What a stage method writes into a request: reply pairs, the control item
// Auth-Type, the reply code and the cause of a refusal.
#ifndef KVT_REPLY_ACTIONS_H
#define KVT_REPLY_ACTIONS_H

#include <initializer_list>

#include "aaad.h"
#include "settings_blocks.h"
#include "template_format.h"

namespace kvt {

// Appends name = value (operator 11) to the reply; a pair that cannot be
// made is logged and left out.
void add_reply_pair(REQUEST *request, const char *name, const char *value);
// Appends the status-ok (ok true) or status-error pair when both its
// settings are set.
void add_status_pair(REQUEST *request, const ReplySettings &reply, bool ok);
// Replaces the control item Auth-Type by "OTP".
void set_auth_type_otp(REQUEST *request);
// Appends attr = the part of the e-mail address before its "@" (all of it
// without one), at most 63 characters; nothing for an empty address.
void add_connect_info(REQUEST *request, const char *attr, const char *email);
// Reply code Access-Reject and the control item Auth-Type = "OTP".
void reject(REQUEST *request);
// cause_code := name; errorstr := the template filled with args (the
// template itself when they do not fit it; empty when it is unset).
void set_cause(REQUEST *request, const char *name, const char *tmpl, std::initializer_list<TemplateArg> args = {});
// cause_code := name; errorstr := text.
void set_fixed_cause(REQUEST *request, const char *name, const char *text);
// The text of the request's attribute, or NULL.
const char *request_text(const REQUEST *request, int attr);
// The request's User-Name text, or "" when it has none.
const char *request_user(const REQUEST *request);

}  // namespace kvt

// Sets the cause named by a server message template, with the template.
#define KVT_SET_CAUSE(request, name, ...) \
  kvt::set_cause(request, #name, KVTRadMlibMainConfig.errcfg.name, {__VA_ARGS__})

#endif
