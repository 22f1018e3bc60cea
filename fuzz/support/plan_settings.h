// The settings a request plan may give the server and the module: which
// keys it may set, and the range its numbers are held in. Values that a
// module refuses at start are for the module to refuse; the ranges only keep
// the token windows short and the handle pool small.
#ifndef KVT_FUZZ_PLAN_SETTINGS_H
#define KVT_FUZZ_PLAN_SETTINGS_H

#include <initializer_list>

#include "aaad_host.h"
#include "request_plan.h"

namespace kvt::fuzz {

// Sets the module's section: the plan's allowed settings first, then the
// given ones (the first pair of a key is the one that counts).
void set_module_settings(CONF_SECTION *cs, const Texts &plan, std::initializer_list<const Texts *> given);

// Sets the server's main settings (main) and message templates (messages,
// from the plan's "messages.<cause>" keys) alike.
void set_server_settings(CONF_SECTION *main_cs, CONF_SECTION *messages, const Texts &plan,
                         std::initializer_list<const Texts *> given);

}  // namespace kvt::fuzz

#endif
