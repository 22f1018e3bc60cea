#include "module_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "aaad.h"
#include "module_identity.h"

namespace kvt {
namespace {

// Formats into a stack buffer first; only a line longer than that takes a
// second pass on the heap.
std::string line_of(const char *function, const char *fmt, va_list ap) {
  char buf[1024];
  int head = snprintf(buf, sizeof buf, "%s (%s_%s): ", kModule.tag, kModule.prefix, function);
  if (head < 0) return {};
  size_t used = static_cast<size_t>(head) < sizeof buf ? static_cast<size_t>(head) : sizeof buf - 1;
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(buf + used, sizeof buf - used, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string(buf, used);
  if (used + static_cast<size_t>(n) < sizeof buf) return std::string(buf, used + static_cast<size_t>(n));
  std::string line(buf, used);
  line.resize(used + static_cast<size_t>(n));
  vsnprintf(line.data() + used, static_cast<size_t>(n) + 1, fmt, ap);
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
