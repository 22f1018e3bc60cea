/*
 * Sets the request's SQL-User-Name from the expanded sql_user_name setting and hands the same text
 * back to the caller.
 */
#include "set_user.h"

#include <cstring>

#include "module_log.h"

namespace kvt {

int set_user(OTPSQL_INST *inst, REQUEST *request, char *out) {
  out[0] = '\0';
  // The old pair is removed before any step can fail, so a failed expansion leaves the request
  // without one and out empty.
  KVTRadSlibValuePairDelete(&request->packet->vps, PW_SQL_USER_NAME);
  const char *query_user_text = query_user(inst);
  if (!query_user_text || !*query_user_text) return 0;
  char buffer[kMaxUserName];
  if (radius_xlat(buffer, sizeof buffer, query_user_text, request, nullptr) == 0) return -1;
  KVTRadSlibStrLCpyFunc(out, buffer, kMaxUserName);
  if (debug_flag > 1) debug_line("set_user", "escaped user --> '%s'", out);
  VALUE_PAIR *vp = KVTRadSlibValuePairMake("SQL-User-Name", out, 0);
  if (!vp) {
    KVTRadMlibLogLevelLogPrint(L_ERR, "%s", KVTRadSlibLogStrError());
    return -1;
  }
  KVTRadSlibValuePairAdd(&request->packet->vps, vp);
  return 0;
}

}  // namespace kvt
