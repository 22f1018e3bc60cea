// How the stand-in server handles one Access-Request: its user lookup, the
// modules' stages in order, and its own password check. Like a real server
// it rejects a request as soon as a stage fails or refuses it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "aaad_host.h"
#include "numbers.h"

namespace {

struct UserField {
  const char *key;
  size_t offset;
};

#define FIELD(name) {#name, offsetof(REQUEST, name)}
const UserField kUserFields[] = {
    FIELD(user_real_name), FIELD(user_email_address),      FIELD(user_emailex_address), FIELD(phone_number),
    FIELD(user_ip_address), FIELD(dept_name), FIELD(user_policy_profile_name), FIELD(extra_column1),
    FIELD(extra_column2), FIELD(extra_column3),
};
#undef FIELD

int user_type_of(const char *text) {
  if (!text) return USER_TYPE_NONE;
  if (strcmp(text, "default") == 0) return USER_TYPE_DEFAULT;
  if (strcmp(text, "onepass") == 0) return USER_TYPE_ONEPASS;
  if (strcmp(text, "digest") == 0) return USER_TYPE_DIGEST;
  return USER_TYPE_NONE;
}

bool same(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

// The results with which a server rejects the request whatever the stage.
bool ends_the_request(int result) {
  return result == RLM_MODULE_FAIL || result == RLM_MODULE_INVALID || result == RLM_MODULE_REJECT ||
         result == RLM_MODULE_USERLOCK;
}

}  // namespace

extern "C" {

void aaad_lookup_user(const CONF_SECTION *users, REQUEST *request) {
  const char *name = aaad_request_value(request, AAAD_LIST_REQUEST, PW_USER_NAME);
  const CONF_SECTION *user = name ? aaad_conf_subsection(users, name, nullptr) : nullptr;
  request->find_user = user != nullptr;
  if (!user) return;
  for (const UserField &f : kUserFields)
    if (const char *v = aaad_conf_get(user, f.key))
      KVTRadSlibStrLCpyFunc(reinterpret_cast<char *>(request) + f.offset, v, KVT_USER_FIELD_LEN);
  // A value that is no integer counts as 0, as an unset one does.
  if (const char *q = aaad_conf_get(user, "quarantine"); q && !aaad::parse_int(q, request->quarantine))
    request->quarantine = 0;
  request->user_type = user_type_of(aaad_conf_get(user, "user_type"));
  if (const char *pw = aaad_conf_get(user, "Cleartext-Password"))
    aaad_request_add(request, AAAD_LIST_CONTROL, "Cleartext-Password", pw);
}

int aaad_process(const aaad_loaded *modules, size_t count, REQUEST *request) {
  int result = RLM_MODULE_NOOP;
  // A stage that fails, refuses or finds the request invalid ends it with
  // Access-Reject at once: no later stage, and never the server's own
  // password check, may turn it into an accept.
  auto call = [&](size_t i, int stage) {
    result = aaad_module_call(modules[i].module, modules[i].instance, stage, request);
    if (!ends_the_request(result)) return false;
    request->reply->code = PW_AUTHENTICATION_REJECT;
    return true;
  };
  for (size_t i = 0; i < count; ++i)
    if (call(i, RLM_COMPONENT_PRE_AUTH)) return result;

  const char *auth_type = aaad_request_value(request, AAAD_LIST_CONTROL, PW_AUTH_TYPE);
  if (same(auth_type, "OTP")) {
    for (size_t i = 0; i < count; ++i)
      if (aaad_module_record(modules[i].module)->methods[RLM_COMPONENT_AUTH] && call(i, RLM_COMPONENT_AUTH))
        return result;
  } else if (!auth_type && request->reply->code == 0) {
    const char *typed = aaad_request_value(request, AAAD_LIST_REQUEST, PW_USER_PASSWORD);
    const char *known = aaad_request_value(request, AAAD_LIST_CONTROL, PW_CLEARTEXT_PASSWORD);
    request->reply->code = same(typed, known) ? PW_AUTHENTICATION_ACK : PW_AUTHENTICATION_REJECT;
  }

  for (size_t i = 0; i < count; ++i)
    if (aaad_module_record(modules[i].module)->methods[RLM_COMPONENT_POST_AUTH] && call(i, RLM_COMPONENT_POST_AUTH))
      return result;
  return result;
}

}  // extern "C"
