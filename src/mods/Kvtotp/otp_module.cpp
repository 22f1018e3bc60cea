// The exported record of Kvtotp and its framework calls.
#include "module_exports.h"
#include "otp_stage.h"

// Registers Kvtotp with the framework as the module named OTP: it is marked thread-unsafe, built
// by otp_instantiate, torn down by otp_detach, and fills two of its twelve call slots with
// otp_pre_authenticate and otp_authenticate.
KVT_FRAMEWORK_EXPORTS(otp)

extern "C" int otp_pre_authenticate(void *instance, REQUEST *request);
extern "C" int otp_authenticate(void *instance, REQUEST *request);

KVT_EXPORT module_t Kvtotp;
module_t Kvtotp = {
    RLM_MODULE_INIT,
    "OTP",
    RLM_TYPE_THREAD_UNSAFE,
    otp_instantiate,
    otp_detach,
    {nullptr, nullptr, otp_pre_authenticate, otp_authenticate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
};
