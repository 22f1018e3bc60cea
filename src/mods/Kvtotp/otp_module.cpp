// The exported record of Kvtotp and its framework calls.
#include "module_exports.h"

KVT_FRAMEWORK_EXPORTS(otp)

KVT_EXPORT module_t Kvtotp;
module_t Kvtotp = {
    RLM_MODULE_INIT,
    "OTP",
    RLM_TYPE_THREAD_UNSAFE,
    otp_instantiate,
    otp_detach,
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
