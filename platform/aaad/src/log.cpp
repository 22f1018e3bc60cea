// The stand-in server's log: lines go to a stream (stderr by default) and to
// an optional hook, which the tests use to capture every line.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "aaad_host.h"
#include "c_api.h"

int debug_flag = 0;

namespace {

aaad_log_hook_t g_hook = nullptr;
void *g_hook_ctx = nullptr;
FILE *g_stream = stderr;
bool g_stream_set = false;

const char *level_word(int level) {
  switch (level) {
    case L_DBG: return "Debug";
    case L_AUTH: return "Auth";
    case L_INFO: return "Info";
    case L_ERR: return "Error";
    default: return "Log";
  }
}

std::string vformat(const char *fmt, va_list ap) {
  char buf[1024];
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(buf, sizeof buf, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n), '\0');
  vsnprintf(out.data(), out.size() + 1, fmt, ap);
  return out;
}

FILE *stream() { return g_stream_set ? g_stream : stderr; }

// The stream prints the line (debug lines only while debugging).
bool printed(int level) { return stream() && ((level & ~L_CONS) != L_DBG || debug_flag); }

// Someone reads the line: the hook, or the stream. A line nobody reads is
// not formatted.
bool read_by_anyone(int level) { return g_hook || printed(level); }

void deliver(int level, const std::string &line) {
  if (g_hook) g_hook(level, line.c_str(), g_hook_ctx);
  if (!printed(level)) return;
  FILE *out = stream();
  int base = level & ~L_CONS;
  time_t now = time(nullptr);
  char when[32];
  ctime_r(&now, when);
  when[24] = '\0';
  fprintf(out, "%s : %s: %s\n", when, level_word(base), line.c_str());
  fflush(out);
}

}  // namespace

extern "C" {

void aaad_log_set_hook(aaad_log_hook_t hook, void *ctx) {
  g_hook = hook;
  g_hook_ctx = ctx;
}

void aaad_log_set_stream(FILE *stream) {
  g_stream = stream;
  g_stream_set = true;
}

int KVTRadMlibLogLevelLogPrint(int level, const char *fmt, ...) {
  if (!read_by_anyone(level)) return 0;
  va_list ap;
  va_start(ap, fmt);
  aaad::c_call(0, [&] {
    deliver(level, vformat(fmt, ap));
    return 0;
  });
  va_end(ap);
  return 0;
}

void KVTRadMlibLogDebugLogPrint(const char *fmt, ...) {
  if (!read_by_anyone(L_DBG)) return;
  va_list ap;
  va_start(ap, fmt);
  aaad::c_call(0, [&] {
    deliver(L_DBG, vformat(fmt, ap));
    return 0;
  });
  va_end(ap);
}

}  // extern "C"
