/*
 * Writes an error line in the modules' format; a null what prints empty.
 */
#include "c_boundary.h"
#include "module_log.h"

namespace kvt {

void boundary_line(const char *function, const char *what) noexcept {
  KVTRadMlibLogLevelLogPrint(L_ERR, "%s (%s_%s): %s", kModule.tag, kModule.prefix, function, what ? what : "");
}

}  // namespace kvt
