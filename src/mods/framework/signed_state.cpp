#include "signed_state.h"

// The plain SHA-256 records are kept for their speed: a State is tagged and
// checked on every login, and the EVP interface allocates on each copy.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "module_log.h"

namespace kvt {
namespace {

constexpr size_t kTagBytes = 16;

// HMAC-SHA-256 with its inner and outer hash states keyed once per
// instance: a tag copies the two states (plain records, no allocation) and
// hashes on from them.
struct KeyedMac {
  SHA256_CTX inner;
  SHA256_CTX outer;
};

constexpr size_t kBlock = 64;  // SHA-256 block size

bool mac_of(const KeyedMac &keyed, std::string_view data, unsigned char *out) {
  unsigned char inner[SHA256_DIGEST_LENGTH];
  SHA256_CTX ctx = keyed.inner;
  bool ok = SHA256_Update(&ctx, data.data(), data.size()) == 1 && SHA256_Final(inner, &ctx) == 1;
  ctx = keyed.outer;
  ok = ok && SHA256_Update(&ctx, inner, sizeof inner) == 1 && SHA256_Final(out, &ctx) == 1;
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return ok;
}

// The tag over user and time, as hexadecimal text; empty when it cannot be made.
std::string tag(const OTPSQL_INST *inst, const char *user, std::string_view when) {
  char data[512];
  size_t user_len = user ? strnlen(user, sizeof data) : 0;
  if (user_len + 1 + when.size() > sizeof data) return {};
  memcpy(data, user, user_len);
  data[user_len] = '\0';
  memcpy(data + user_len + 1, when.data(), when.size());
  unsigned char mac[SHA256_DIGEST_LENGTH] = {};
  if (!inst->state_mac ||
      !mac_of(*static_cast<const KeyedMac *>(inst->state_mac), std::string_view(data, user_len + 1 + when.size()), mac))
    return {};
  static const char hex[] = "0123456789abcdef";
  std::string out(2 * kTagBytes, '\0');
  for (size_t i = 0; i < kTagBytes; ++i) {
    out[2 * i] = hex[mac[i] >> 4];
    out[2 * i + 1] = hex[mac[i] & 15];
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
  auto *keyed = new KeyedMac{};
  inst->state_mac = keyed;
  unsigned char ipad[kBlock], opad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) {
    unsigned char k = i < sizeof inst->state_key ? inst->state_key[i] : 0;
    ipad[i] = k ^ 0x36;
    opad[i] = k ^ 0x5c;
  }
  bool ok = SHA256_Init(&keyed->inner) == 1 && SHA256_Update(&keyed->inner, ipad, kBlock) == 1 &&
            SHA256_Init(&keyed->outer) == 1 && SHA256_Update(&keyed->outer, opad, kBlock) == 1;
  OPENSSL_cleanse(ipad, sizeof ipad);
  OPENSSL_cleanse(opad, sizeof opad);
  return ok;
}

void state_key_free(OTPSQL_INST *inst) {
  if (auto *keyed = static_cast<KeyedMac *>(inst->state_mac)) {
    OPENSSL_cleanse(keyed, sizeof *keyed);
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
  if (expected.empty()) return false;  // no tag could be made: nothing verifies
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
