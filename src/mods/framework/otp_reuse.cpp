/*
 * Decides whether a typed value would match the last accepted OTP, taking that OTP both as stored
 * and with its "=XX" escapes decoded.
 */
#include "otp_reuse.h"
#include "secret_bytes.h"

#include <cstring>

namespace kvt {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string unescaped(const char *value) {
  std::string out;
  for (const char *p = value ? value : ""; *p; ++p) {
    // Only upper-case hex is decoded: "=3D" becomes '=', while "=3d" or a lone '=' at the end
    // stays as written.
    int hi = p[0] == '=' ? hex_value(p[1]) : -1;
    int lo = hi >= 0 ? hex_value(p[2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

bool otp_reused(const char *previous, std::initializer_list<const char *> typed, const CompareRule &rule) {
  if (!previous || !*previous) return false;
  std::string read_back = unescaped(previous);
  bool reused = false;
  for (const char *value : typed) {
    if (!value || !*value) continue;
    for (const char *form : {previous, read_back.c_str()})
      reused |= compare_otp(form, value, rule) != Match::kNone;
  }
  wipe(read_back.data(), read_back.size());
  return reused;
}

}  // namespace kvt
