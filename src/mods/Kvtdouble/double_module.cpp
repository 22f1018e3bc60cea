// The exported record of Kvtdouble and its framework calls.
#include "module_exports.h"

KVT_FRAMEWORK_EXPORTS(double)

extern "C" int double_pre_authenticate(void *instance, REQUEST *request);
// Declared here so the record can take its address; it is defined in double_post_authenticate.cpp.
extern "C" int double_post_authenticate(void *instance, REQUEST *request);

KVT_EXPORT module_t Kvtdouble;
// Stage slots are in RLM_COMPONENT order, so the pre- and post-authentication calls sit at index 2
// and 4.
module_t Kvtdouble = {
    RLM_MODULE_INIT,
    "DOUBLE",
    RLM_TYPE_THREAD_UNSAFE,
    double_instantiate,
    double_detach,
    {nullptr, nullptr, double_pre_authenticate, nullptr, double_post_authenticate, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
};
