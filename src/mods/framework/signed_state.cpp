#include "signed_state.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cstring>
#include <string_view>

namespace kvt {
namespace {

constexpr size_t kTagBytes = 16;

std::string tag(const OTPSQL_INST *inst, const char *user, const std::string &when) {
  std::string data = std::string(user ? user : "") + '\0' + when;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), inst->state_key, sizeof inst->state_key, reinterpret_cast<const unsigned char *>(data.data()),
       data.size(), mac, &len);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < kTagBytes; ++i) {
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

}  // namespace

bool state_key_init(OTPSQL_INST *inst) {
  return getrandom(inst->state_key, sizeof inst->state_key, 0) == static_cast<ssize_t>(sizeof inst->state_key);
}

std::string state_make(const OTPSQL_INST *inst, const char *state_message, const char *user, time_t now) {
  std::string when = std::to_string(static_cast<long long>(now));
  return std::string(state_message ? state_message : "") + "|" + when + "|" + tag(inst, user, when);
}

bool state_verify(const OTPSQL_INST *inst, const char *state_message, const char *user, const char *state,
                  time_t now, long lifetime) {
  if (!state) return false;
  std::string_view s(state), message(state_message ? state_message : "");
  if (s.size() < message.size() + 2 || s.substr(0, message.size()) != message || s[message.size()] != '|')
    return false;
  std::string_view rest = s.substr(message.size() + 1);
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar > 19) return false;
  std::string when(rest.substr(0, bar));
  for (char c : when)
    if (c < '0' || c > '9') return false;
  long long made = std::stoll(when);
  if (made > now || now - made > lifetime) return false;
  std::string expected = tag(inst, user, when);
  std::string_view given = rest.substr(bar + 1);
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

bool request_state_verifies(const OTPSQL_INST *inst, REQUEST *request, const char *state_message, long lifetime) {
  const VALUE_PAIR *state = KVTRadSlibValuePairFind(request->packet->vps, PW_STATE);
  const VALUE_PAIR *user = KVTRadSlibValuePairFind(request->packet->vps, PW_USER_NAME);
  if (!state || !user) return false;
  time_t now = request->timestamp ? request->timestamp : time(nullptr);
  return state_verify(inst, state_message, user->vp_strvalue, state->vp_strvalue, now, lifetime);
}

}  // namespace kvt
