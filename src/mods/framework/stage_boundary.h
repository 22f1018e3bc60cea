// Stage methods at the C boundary: the server enters them for every
// request, so nothing a request does may throw past them.
#ifndef KVT_STAGE_BOUNDARY_H
#define KVT_STAGE_BOUNDARY_H

#include "aaad.h"
#include "c_boundary.h"
#include "sql_pool.h"

namespace kvt {

// at_c_boundary for a call that reserves database handles: when body
// throws, the handles it still holds are given back too.
template <typename Result, typename Body>
Result at_c_boundary_releasing(const char *function, Result failure, Body &&body) noexcept {
  HeldHandles held;
  bool finished = false;
  Result r = at_c_boundary(function, failure, [&] {
    Result v = body();
    finished = true;
    return v;
  });
  if (!finished) held.release_all();
  return r;
}

using StageBody = int (*)(void *instance, REQUEST *request);

// Runs body. When it throws, the error line is written, every handle the
// call still held is given back, SQL-User-Name leaves the request, and the
// method answers RLM_MODULE_FAIL.
int run_stage(const char *function, StageBody body, void *instance, REQUEST *request) noexcept;

}  // namespace kvt

#endif
