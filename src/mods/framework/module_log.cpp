#include "module_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "aaad.h"
#include "c_boundary.h"
#include "module_identity.h"

namespace kvt {
namespace {

// Formats "<tag> (<prefix>_<function>): <message>" into a stack buffer and
// hands it to write; only a longer line takes a second pass on the heap, and
// when no memory is left for that, the line goes out cut to the buffer.
template <typename Write>
void emit(const char *function, const char *fmt, va_list ap, Write &&write) noexcept {
  char buf[1024];
  int head = snprintf(buf, sizeof buf, "%s (%s_%s): ", kModule.tag, kModule.prefix, function);
  if (head < 0) return;
  size_t used = static_cast<size_t>(head) < sizeof buf ? static_cast<size_t>(head) : sizeof buf - 1;
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(buf + used, sizeof buf - used, fmt, copy);
  va_end(copy);
  if (n < 0 || used + static_cast<size_t>(n) < sizeof buf) {
    write(buf);
    return;
  }
  try {
    std::string line(buf, used);
    line.resize(used + static_cast<size_t>(n));
    vsnprintf(line.data() + used, static_cast<size_t>(n) + 1, fmt, ap);
    write(line.c_str());
  } catch (...) {
    write(buf);
  }
}

}  // namespace

void log_line(int level, const char *function, const char *fmt, ...) noexcept {
  // The server writes a debug line only while debugging: nothing to format.
  if ((level & ~L_CONS) == L_DBG && !debug_flag) return;
  va_list ap;
  va_start(ap, fmt);
  emit(function, fmt, ap, [level](const char *line) { KVTRadMlibLogLevelLogPrint(level, "%s", line); });
  va_end(ap);
}

void progress_line(bool as_debug, const char *function, const char *fmt, ...) noexcept {
  if (!debug_flag) return;  // a debug line either way
  va_list ap;
  va_start(ap, fmt);
  emit(function, fmt, ap, [as_debug](const char *line) {
    if (as_debug)
      KVTRadMlibLogDebugLogPrint("%s", line);
    else
      KVTRadMlibLogLevelLogPrint(L_DBG, "%s", line);
  });
  va_end(ap);
}

void boundary_line(const char *function, const char *what) noexcept {
  KVTRadMlibLogLevelLogPrint(L_ERR, "%s (%s_%s): %s", kModule.tag, kModule.prefix, function, what ? what : "");
}

void debug_line(const char *function, const char *fmt, ...) noexcept {
  if (!debug_flag) return;
  va_list ap;
  va_start(ap, fmt);
  emit(function, fmt, ap, [](const char *line) { KVTRadMlibLogDebugLogPrint("%s", line); });
  va_end(ap);
}

}  // namespace kvt
