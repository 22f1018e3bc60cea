// Stage methods at the C boundary: the server enters them for every
// request, so nothing a request does may throw past them.
#ifndef KVT_STAGE_BOUNDARY_H
#define KVT_STAGE_BOUNDARY_H

#include "aaad.h"

namespace kvt {

using StageBody = int (*)(void *instance, REQUEST *request);

// Runs body. When it throws, the error line is written, every handle the
// call still held is given back, SQL-User-Name leaves the request, and the
// method answers RLM_MODULE_FAIL.
int run_stage(const char *function, StageBody body, void *instance, REQUEST *request) noexcept;

}  // namespace kvt

#endif
