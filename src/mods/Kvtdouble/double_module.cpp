// The exported record of Kvtdouble and its framework calls.
#include "module_exports.h"

KVT_FRAMEWORK_EXPORTS(double)

KVT_EXPORT module_t Kvtdouble;
module_t Kvtdouble = {
    RLM_MODULE_INIT,
    "DOUBLE",
    RLM_TYPE_THREAD_UNSAFE,
    double_instantiate,
    double_detach,
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
