#include "mask.h"

#include <cstring>

#include "aaad.h"

namespace kvt {

std::string mask_secrets(std::string_view text, std::initializer_list<const char *> secrets) {
  std::string out(text);
  for (const char *secret : secrets) {
    size_t len = secret ? strlen(secret) : 0;
    if (len == 0) continue;
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + len))
      out.replace(at, len, len, '*');
  }
  return out;
}

std::string mask_statement(std::string_view text, std::initializer_list<const char *> extra) {
  std::string out = mask_secrets(text, {KVTRadMlibMainConfig.password_seed});
  return extra.size() ? mask_secrets(out, extra) : out;
}

}  // namespace kvt
