/*
 * Runs one stage body in at_c_boundary_releasing; when it throws, SQL-User-Name leaves the request
 * and RLM_MODULE_FAIL is returned.
 */
#include "stage_boundary.h"

namespace kvt {

int run_stage(const char *function, StageBody body, void *instance, REQUEST *request) noexcept {
  bool finished = false;
  int rc = at_c_boundary_releasing(function, -1, [&] {
    int r = body(instance, request);
    finished = true;
    return r;
  });
  if (finished) return rc;
  if (request && request->packet) KVTRadSlibValuePairDelete(&request->packet->vps, PW_SQL_USER_NAME);
  return RLM_MODULE_FAIL;
}

}  // namespace kvt
