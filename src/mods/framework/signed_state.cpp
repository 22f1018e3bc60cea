#include "signed_state.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "module_log.h"

namespace kvt {
namespace {

constexpr size_t kTagBytes = 16;

// HMAC-SHA-256 with its inner and outer digests keyed once per instance:
// each tag copies them, which spares setting up the algorithm every time.
struct KeyedMac {
  EVP_MD_CTX *inner;
  EVP_MD_CTX *outer;
};

constexpr size_t kBlock = 64;  // SHA-256 block size

bool mac_of(const KeyedMac &keyed, const std::string &data, unsigned char *out) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  unsigned char inner[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  bool ok = ctx && EVP_MD_CTX_copy_ex(ctx, keyed.inner) == 1 &&
            EVP_DigestUpdate(ctx, data.data(), data.size()) == 1 && EVP_DigestFinal_ex(ctx, inner, &len) == 1 &&
            EVP_MD_CTX_copy_ex(ctx, keyed.outer) == 1 && EVP_DigestUpdate(ctx, inner, len) == 1 &&
            EVP_DigestFinal_ex(ctx, out, &len) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

std::string tag(const OTPSQL_INST *inst, const char *user, const std::string &when) {
  std::string data = std::string(user ? user : "") + '\0' + when;
  unsigned char mac[EVP_MAX_MD_SIZE] = {};
  if (!inst->state_mac || !mac_of(*static_cast<const KeyedMac *>(inst->state_mac), data, mac)) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < kTagBytes; ++i) {
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

// The State key: HMAC-SHA-256 under the password seed of a label fixed per
// module, so the seed never signs a State itself and the two modules' States
// never stand for each other.
bool derive_key(const char *seed, unsigned char *key, size_t size) {
  std::string label = std::string("kvt challenge State key/") + kModule.prefix;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  bool ok = HMAC(EVP_sha256(), seed, static_cast<int>(strlen(seed)), reinterpret_cast<const unsigned char *>(label.data()),
                 label.size(), out, &len) != nullptr &&
            len >= size;
  if (ok) memcpy(key, out, size);
  OPENSSL_cleanse(out, sizeof out);
  return ok;
}

}  // namespace

bool state_key_init(OTPSQL_INST *inst, const char *password_seed) {
  if (password_seed && *password_seed) {
    if (!derive_key(password_seed, inst->state_key, sizeof inst->state_key)) return false;
  } else {
    log_line(L_INFO, "instantiate", "no password seed: challenge States hold on this server only");
    if (getrandom(inst->state_key, sizeof inst->state_key, 0) != static_cast<ssize_t>(sizeof inst->state_key))
      return false;
  }
  auto *keyed = new KeyedMac{EVP_MD_CTX_new(), EVP_MD_CTX_new()};
  inst->state_mac = keyed;
  unsigned char ipad[kBlock], opad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) {
    unsigned char k = i < sizeof inst->state_key ? inst->state_key[i] : 0;
    ipad[i] = k ^ 0x36;
    opad[i] = k ^ 0x5c;
  }
  bool ok = keyed->inner && keyed->outer && EVP_DigestInit_ex(keyed->inner, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(keyed->inner, ipad, kBlock) == 1 &&
            EVP_DigestInit_ex(keyed->outer, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(keyed->outer, opad, kBlock) == 1;
  OPENSSL_cleanse(ipad, sizeof ipad);
  OPENSSL_cleanse(opad, sizeof opad);
  return ok;
}

void state_key_free(OTPSQL_INST *inst) {
  if (auto *keyed = static_cast<KeyedMac *>(inst->state_mac)) {
    EVP_MD_CTX_free(keyed->inner);
    EVP_MD_CTX_free(keyed->outer);
    delete keyed;
  }
  inst->state_mac = nullptr;
  OPENSSL_cleanse(inst->state_key, sizeof inst->state_key);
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
  // A time that does not fit is simply not one of ours.
  long long made = 0;
  auto [end, error] = std::from_chars(when.data(), when.data() + when.size(), made);
  if (error != std::errc() || end != when.data() + when.size()) return false;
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
