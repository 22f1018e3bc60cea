#include "stage_boundary.h"

#include "c_boundary.h"
#include "otpsql_inst.h"
#include "sql_pool.h"

namespace kvt {

int run_stage(const char *function, StageBody body, void *instance, REQUEST *request) noexcept {
  constexpr int kThrown = -1;
  int rc = at_c_boundary(function, kThrown, [&] { return body(instance, request); });
  if (rc != kThrown) return rc;
  if (auto *inst = static_cast<OTPSQL_INST *>(instance)) pool_release_held(inst);
  if (request && request->packet) KVTRadSlibValuePairDelete(&request->packet->vps, PW_SQL_USER_NAME);
  return RLM_MODULE_FAIL;
}

}  // namespace kvt
