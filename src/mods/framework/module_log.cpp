#include "module_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "aaad.h"
#include "module_identity.h"

namespace kvt {
namespace {

std::string line_of(const char *function, const char *fmt, va_list ap) {
  std::string line = std::string(kModule.tag) + " (" + kModule.prefix + "_" + function + "): ";
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n > 0) {
    size_t start = line.size();
    line.resize(start + static_cast<size_t>(n));
    vsnprintf(line.data() + start, static_cast<size_t>(n) + 1, fmt, ap);
  }
  return line;
}

}  // namespace

void log_line(int level, const char *function, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string line = line_of(function, fmt, ap);
  va_end(ap);
  KVTRadMlibLogLevelLogPrint(level, "%s", line.c_str());
}

void progress_line(bool as_debug, const char *function, const char *fmt, ...) {
  if (as_debug && !debug_flag) return;
  va_list ap;
  va_start(ap, fmt);
  std::string line = line_of(function, fmt, ap);
  va_end(ap);
  if (as_debug)
    KVTRadMlibLogDebugLogPrint("%s", line.c_str());
  else
    KVTRadMlibLogLevelLogPrint(L_DBG, "%s", line.c_str());
}

void debug_line(const char *function, const char *fmt, ...) {
  if (!debug_flag) return;
  va_list ap;
  va_start(ap, fmt);
  std::string line = line_of(function, fmt, ap);
  va_end(ap);
  KVTRadMlibLogDebugLogPrint("%s", line.c_str());
}

}  // namespace kvt
