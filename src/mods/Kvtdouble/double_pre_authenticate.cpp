// PRE_AUTH of Kvtdouble: an OTP typed as Realm is kept for POST_AUTH.
#include <string>

#include "double_stage.h"
#include "module_log.h"
#include "stage_boundary.h"

namespace kvt::dbl {

// Returns NOTFOUND without a non-empty User-Name, NOOP for the configured probe user, and
// otherwise OK after recording any Realm OTP.
int pre_authenticate(void *, REQUEST *request) {
  constexpr const char *kFn = "pre_authenticate";
  if (debug_flag) debug_line(kFn, "######################### double_pre_authenticate #########################");
  const VALUE_PAIR *user = KVTRadSlibValuePairFind(request->packet->vps, PW_USER_NAME);
  if (!user || user->length == 0) {
    log_line(L_ERR, kFn, "zero length username not permitted");
    return RLM_MODULE_NOTFOUND;
  }
  const char *probe = KVTRadMlibMainConfig.check_aaamon_user;
  // The probe check runs only when check_aaamon_user is set and non-empty.
  if (probe && *probe && check_user(request, probe)) return RLM_MODULE_NOOP;
  if (const VALUE_PAIR *realm = KVTRadSlibValuePairFind(request->packet->vps, PW_REALM)) {
    // The Realm holds an OTP: the line shows it as asterisks.
    debug_line(kFn, "Find realm, It's OTP number for client[%s]", std::string(realm->length, '*').c_str());
    // The copy is bounded by the buffer, so a longer Realm is cut.
    KVTRadSlibStrLCpyFunc(request->otp_number, realm->vp_strvalue, sizeof request->otp_number);
  } else {
    // The empty string tells POST_AUTH's has_realm_otp that no Realm OTP was typed.
    request->otp_number[0] = '\0';
  }
  return RLM_MODULE_OK;
}

}  // namespace kvt::dbl

// The exported C symbol hands the stage to run_stage under its name.
extern "C" __attribute__((visibility("default"))) int double_pre_authenticate(void *instance, REQUEST *request) {
  return kvt::run_stage("pre_authenticate", kvt::dbl::pre_authenticate, instance, request);
}
