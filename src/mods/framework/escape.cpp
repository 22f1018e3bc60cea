#include "escape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "defaults.h"

namespace kvt {
namespace {

const char *g_safe_set = nullptr;
std::vector<const OTPSQL_INST *> g_adopted;  // instances in the order they were adopted

constexpr const char *kPathSafe = "@abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

}  // namespace

size_t escape_with(char *out, size_t outlen, const char *in, const char *safe) noexcept {
  if (!out || outlen == 0) return 0;
  size_t room = outlen, written = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(in); p && *p; ++p) {
    unsigned char c = *p;
    if (c >= 0x20 && c <= 0x7F && strchr(safe, c)) {
      if (room < 2) break;
      out[written++] = static_cast<char>(c);
      room -= 1;
    } else if (c < 0x80) {
      if (room < 4) break;
      snprintf(out + written, 4, "=%02X", c);
      written += 3;
      room -= 3;
    } else {
      if (room < 4) break;
      out[written++] = static_cast<char>(c);
      room -= 1;
    }
  }
  out[written] = '\0';
  return written;
}

size_t escape(char *out, size_t outlen, const char *in) noexcept { return escape_with(out, outlen, in, safe_set_current()); }

size_t escape_path_component(char *out, size_t outlen, const char *in) noexcept {
  return escape_with(out, outlen, in, kPathSafe);
}

std::string escaped(const char *value) {
  if (!value) return {};
  // "=XX" is the longest form of one byte.
  std::string out(strlen(value) * 3 + 1, '\0');
  out.resize(escape(out.data(), out.size(), value));
  return out;
}

void safe_set_adopt(const OTPSQL_INST *inst) {
  g_adopted.erase(std::remove(g_adopted.begin(), g_adopted.end(), inst), g_adopted.end());
  g_adopted.push_back(inst);
  g_safe_set = allowed_chars(inst);
}

void safe_set_forget(const OTPSQL_INST *inst) {
  g_adopted.erase(std::remove(g_adopted.begin(), g_adopted.end(), inst), g_adopted.end());
  if (g_safe_set && g_safe_set == allowed_chars(inst))
    g_safe_set = g_adopted.empty() ? nullptr : allowed_chars(g_adopted.back());
}

const char *safe_set_current() noexcept { return g_safe_set ? g_safe_set : defaults::kSafeCharacters; }

}  // namespace kvt
