// Instantiate and detach of a module instance.
#ifndef KVT_INSTANCE_H
#define KVT_INSTANCE_H

#include "otpsql_inst.h"

namespace kvt {

// Builds an instance from its configuration section: settings, expansion,
// SQL driver and pool. 2, or -1 with nothing of the instance left.
int instantiate(CONF_SECTION *cs, void **instance) noexcept;
// Releases everything the instance holds. Answers 0.
int detach(void *instance) noexcept;

}  // namespace kvt

#endif
