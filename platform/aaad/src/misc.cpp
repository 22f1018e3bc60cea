// Assorted calls of the stand-in server library.
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "aaad_host.h"
#include "errors.h"

namespace {

// Per thread: each thread sees only its own last failure, and the pointer from
// KVTRadSlibLogStrError stays valid until that thread's next set_error.
thread_local std::string g_error;

std::mutex g_rand_mutex;
// Words queued by aaad_rand_script, handed out in order before any real random word; the mutex
// guards it.
std::deque<uint32_t> g_rand_script;

// Returns -1 for any non-hex character, which stops KVTRadSlibMiscHexToBin.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace aaad {
void set_error(const std::string &text) { g_error = text; }
}  // namespace aaad

extern "C" {

// A zero size is raised to 1, so malloc(0) is never called and a null result only means out of
// memory.
void *rad_malloc(size_t size) { return malloc(size ? size : 1); }

int check_user(REQUEST *request, const char *probe_user) {
  if (!request || !probe_user || !*probe_user) return 0;
  const VALUE_PAIR *vp = KVTRadSlibValuePairFind(request->packet ? request->packet->vps : nullptr, PW_USER_NAME);
  return vp && strcmp(vp->vp_strvalue, probe_user) == 0;
}

// Returns the length of src, so a result of size or more means truncation: "abcdef" with size 4
// stores "abc" and returns 6; size 0 writes nothing.
size_t KVTRadSlibStrLCpyFunc(char *dst, const char *src, size_t size) {
  size_t len = strlen(src);
  if (size) {
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

const char *KVTRadSlibLogStrError(void) { return g_error.c_str(); }

// Stops at max bytes, at a lone trailing character, or at the first pair with a non-hex digit, and
// returns the bytes written: "0aFz" gives one byte 0x0a.
size_t KVTRadSlibMiscHexToBin(const char *hex, uint8_t *bin, size_t max) {
  size_t n = 0;
  while (n < max && hex[0] && hex[1]) {
    int hi = hex_value(hex[0]), lo = hex_value(hex[1]);
    if (hi < 0 || lo < 0) break;
    bin[n++] = static_cast<uint8_t>(hi << 4 | lo);
    hex += 2;
  }
  return n;
}

int KVTRadSlibMiscLockFd(int fd, int len) { return lockf(fd, F_LOCK, len); }

uint32_t KVTRadSlibRadiusRandFunc(void) {
  {
    std::lock_guard<std::mutex> lock(g_rand_mutex);
    if (!g_rand_script.empty()) {
      uint32_t v = g_rand_script.front();
      g_rand_script.pop_front();
      return v;
    }
  }
  uint32_t v = 0;
  // Retried until getrandom fills all four bytes.
  while (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
  }
  return v;
}

void aaad_rand_script(const uint32_t *words, size_t n) {
  std::lock_guard<std::mutex> lock(g_rand_mutex);
  // Replaces any words still queued rather than adding to them.
  g_rand_script.assign(words, words + n);
}

size_t aaad_rand_script_remaining(void) {
  std::lock_guard<std::mutex> lock(g_rand_mutex);
  return g_rand_script.size();
}

}  // extern "C"
