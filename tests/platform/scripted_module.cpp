// A module for the stand-in server's own tests: each stage method notes that
// it ran and answers what the test asked of it; its PRE_AUTH can hand the
// request to the AUTH stage (Auth-Type = OTP).
#include "aaad.h"

#define SCRIPTED_API extern "C" __attribute__((visibility("default")))

namespace {

int g_answer[RLM_COMPONENT_COUNT];
int g_calls[RLM_COMPONENT_COUNT];
bool g_auth_type_otp = false;

int answer(int stage, REQUEST *request) {
  ++g_calls[stage];
  if (stage == RLM_COMPONENT_PRE_AUTH && g_auth_type_otp)
    KVTRadSlibValuePairAdd(&request->config_items, KVTRadSlibValuePairMake("Auth-Type", "OTP", T_OP_EQ));
  return g_answer[stage];
}

int pre_auth(void *, REQUEST *r) { return answer(RLM_COMPONENT_PRE_AUTH, r); }
int auth(void *, REQUEST *r) { return answer(RLM_COMPONENT_AUTH, r); }
int post_auth(void *, REQUEST *r) { return answer(RLM_COMPONENT_POST_AUTH, r); }
int instantiate(CONF_SECTION *, void **instance) {
  *instance = nullptr;
  return 0;
}
int detach(void *) { return 0; }

}  // namespace

// Every stage answers OK and has not run; no Auth-Type is set.
SCRIPTED_API void scripted_reset(bool auth_type_otp) {
  for (int i = 0; i < RLM_COMPONENT_COUNT; ++i) g_answer[i] = RLM_MODULE_OK, g_calls[i] = 0;
  g_auth_type_otp = auth_type_otp;
}
SCRIPTED_API void scripted_answer(int stage, int result) { g_answer[stage] = result; }
SCRIPTED_API int scripted_calls(int stage) { return g_calls[stage]; }

SCRIPTED_API module_t Kvtscripted;
module_t Kvtscripted = {
    RLM_MODULE_INIT, "SCRIPTED", RLM_TYPE_THREAD_UNSAFE, instantiate, detach,
    {nullptr, nullptr, pre_auth, auth, post_auth, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
