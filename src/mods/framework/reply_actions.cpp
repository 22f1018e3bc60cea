/*
 * Helpers that stage methods use to write reply pairs, the Auth-Type control item, the reject code
 * and the refusal cause into a request, and to read its text attributes. When a pair cannot be
 * made, the server's error string is logged and the caller goes on.
 */
#include "reply_actions.h"

#include <cstring>

namespace kvt {

void add_reply_pair(REQUEST *request, const char *name, const char *value) {
  VALUE_PAIR *vp = KVTRadSlibValuePairMake(name, value, T_OP_EQ);
  if (!vp) {
    KVTRadMlibLogLevelLogPrint(L_ERR, "%s", KVTRadSlibLogStrError());
    return;
  }
  KVTRadSlibValuePairAdd(&request->reply->vps, vp);
}

void add_status_pair(REQUEST *request, const ReplySettings &reply, bool ok) {
  const char *attr = ok ? reply.reply_attr_for_user_status_ok : reply.reply_attr_for_user_status_error;
  const char *value = ok ? reply.reply_value_for_user_status_ok : reply.reply_value_for_user_status_error;
  if (attr && value) add_reply_pair(request, attr, value);
}

void add_connect_info(REQUEST *request, const char *attr, const char *email) {
  if (!email || !*email) return;
  char name[64];
  size_t len = strcspn(email, "@");
  // The local part is cut to 63 characters to leave room for the NUL; "abc@x" gives "abc".
  if (len >= sizeof name) len = sizeof name - 1;
  memcpy(name, email, len);
  name[len] = '\0';
  add_reply_pair(request, attr, name);
}

void set_auth_type_otp(REQUEST *request) {
  // Every Auth-Type already present is removed first; if the new pair cannot be made, the request
  // is left with none.
  KVTRadSlibValuePairDelete(&request->config_items, PW_AUTH_TYPE);
  if (VALUE_PAIR *vp = KVTRadSlibValuePairMake("Auth-Type", "OTP", T_OP_EQ))
    KVTRadSlibValuePairAdd(&request->config_items, vp);
  else
    KVTRadMlibLogLevelLogPrint(L_ERR, "%s", KVTRadSlibLogStrError());
}

void reject(REQUEST *request) {
  request->reply->code = PW_AUTHENTICATION_REJECT;
  set_auth_type_otp(request);
}

void set_cause(REQUEST *request, const char *name, const char *tmpl, std::initializer_list<TemplateArg> args) {
  KVTRadSlibStrLCpyFunc(request->cause_code, name, sizeof request->cause_code);
  auto text = fill_template(tmpl, args, 4096);
  // Uses the raw template when filling fails and an empty text when there is no template; each
  // copy is cut to the field's size.
  KVTRadSlibStrLCpyFunc(request->errorstr, text ? text->c_str() : tmpl ? tmpl : "", sizeof request->errorstr);
}

void set_fixed_cause(REQUEST *request, const char *name, const char *text) {
  KVTRadSlibStrLCpyFunc(request->cause_code, name, sizeof request->cause_code);
  KVTRadSlibStrLCpyFunc(request->errorstr, text, sizeof request->errorstr);
}

const char *request_text(const REQUEST *request, int attr) {
  const VALUE_PAIR *vp = KVTRadSlibValuePairFind(request->packet->vps, attr);
  return vp ? vp->vp_strvalue : nullptr;
}

const char *request_user(const REQUEST *request) {
  const char *user = request_text(request, PW_USER_NAME);
  return user ? user : "";
}

}  // namespace kvt
