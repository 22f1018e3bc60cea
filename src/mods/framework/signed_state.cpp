#include "signed_state.h"

// The plain SHA-256 records are kept for their speed: a State is tagged and
// checked on every login, and the EVP interface allocates on each copy.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <endian.h>
#include <sys/random.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "module_log.h"
#include "tag_memory.h"
#include "secret_bytes.h"

namespace kvt {
namespace {

constexpr size_t kTagText = TagMemory::kTagChars;  // the tag as hexadecimal text
constexpr size_t kTagBytes = kTagText / 2;

// The tags of the last States an instance made, kept until later ones take
// their places: a challenge is answered within its lifetime, mostly soon.
constexpr size_t kIssuedTags = 1024;

// HMAC-SHA-256 with its inner and outer hash states keyed once per
// instance: a tag copies the two states (plain records, no allocation) and
// hashes on from them. Each key has a serial number of its own, never
// given twice in a process, and a memory of the tags it gave this
// instance's States.
struct KeyedMac {
  SHA256_CTX inner;
  SHA256_CTX outer;
  uint64_t serial;
  TagMemory issued{kIssuedTags};
};

std::atomic<uint64_t> g_last_serial{0};

constexpr size_t kBlock = 64;  // SHA-256 block size

// Pads a block that holds used bytes of a message of total bytes (the keyed
// block before it counted): 0x80, zeros, the length in bits.
void pad_block(unsigned char *block, size_t used, uint64_t total) {
  block[used] = 0x80;
  memset(block + used + 1, 0, kBlock - 8 - used - 1);
  const uint64_t bits = htobe64(total * 8);
  memcpy(block + kBlock - 8, &bits, 8);
}

// The digest a state stands at, as bytes (big-endian words).
void digest_bytes(const SHA256_CTX &ctx, unsigned char *out) {
  for (int i = 0; i < 8; ++i) {
    const uint32_t word = htobe32(ctx.h[i]);
    memcpy(out + 4 * i, &word, 4);
  }
}

bool mac_of(const KeyedMac &keyed, std::string_view data, unsigned char *out) {
  SHA256_CTX ctx = keyed.inner;
  if (data.size() > kBlock - 9) {
    unsigned char inner[SHA256_DIGEST_LENGTH];
    bool ok = SHA256_Update(&ctx, data.data(), data.size()) == 1 && SHA256_Final(inner, &ctx) == 1;
    ctx = keyed.outer;
    ok = ok && SHA256_Update(&ctx, inner, sizeof inner) == 1 && SHA256_Final(out, &ctx) == 1;
    wipe(&ctx, sizeof ctx);
    return ok;
  }
  // Data that fits one block with its padding (a State's user name of up to
  // 35 characters with its time): one block hashed on from each keyed state,
  // as the update and final calls would, without their bookkeeping.
  unsigned char block[kBlock];
  memcpy(block, data.data(), data.size());
  pad_block(block, data.size(), kBlock + data.size());
  SHA256_Transform(&ctx, block);
  digest_bytes(ctx, block);
  pad_block(block, SHA256_DIGEST_LENGTH, kBlock + SHA256_DIGEST_LENGTH);
  ctx = keyed.outer;
  SHA256_Transform(&ctx, block);
  digest_bytes(ctx, out);
  wipe(&ctx, sizeof ctx);
  return true;
}

// Each byte's two lower-case hexadecimal digits, a tag byte written at once.
struct HexPairs {
  char text[256][2];
};
constexpr HexPairs make_hex_pairs() {
  HexPairs pairs{};
  const char digits[] = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    pairs.text[b][0] = digits[b >> 4];
    pairs.text[b][1] = digits[b & 15];
  }
  return pairs;
}
constexpr HexPairs kHexPairs = make_hex_pairs();

// The user name a tag is made over: up to the first NUL of at most the
// tagged data's room.
constexpr size_t kTagData = 512;
std::string_view tagged_user(const char *user) { return {user ? user : "", user ? strnlen(user, kTagData) : 0}; }

// The tag over user and time as hexadecimal text (kTagText characters);
// false when it cannot be made.
bool tag(const KeyedMac *keyed, std::string_view user, std::string_view when, char *out) {
  char data[kTagData];
  if (!keyed || user.size() + 1 + when.size() > sizeof data) return false;
  memcpy(data, user.data(), user.size());
  data[user.size()] = '\0';
  memcpy(data + user.size() + 1, when.data(), when.size());
  unsigned char mac[SHA256_DIGEST_LENGTH];
  if (!mac_of(*keyed, std::string_view(data, user.size() + 1 + when.size()), mac)) return false;
  for (size_t i = 0; i < kTagBytes; ++i) memcpy(out + 2 * i, kHexPairs.text[mac[i]], 2);
  return true;
}

// A verification one stage of a request leaves for the next on the same
// thread: Kvtotp's password step checks the State, then its OTP step checks
// it again. The OTP step finds the same key, user and State text here and
// is spared the tag, whose answer would be the same; the form and the age
// of the State are still checked. Plain arrays, so that nothing is left to
// free when a thread ends.
struct LeftVerification {
  uint64_t serial = 0;  // the key's; 0: nothing left
  size_t user_len = 0;
  size_t state_len = 0;
  char user[MAX_STRING_LEN + 1];
  char state[MAX_STRING_LEN + 1];

  bool holds(uint64_t key, std::string_view u, std::string_view s) const {
    return serial != 0 && serial == key && u.size() == user_len && s.size() == state_len &&
           memcmp(u.data(), user, user_len) == 0 && memcmp(s.data(), state, state_len) == 0;
  }
  void leave(uint64_t key, std::string_view u, std::string_view s) {
    serial = 0;
    if (u.size() > MAX_STRING_LEN || s.size() > MAX_STRING_LEN) return;
    memcpy(user, u.data(), user_len = u.size());
    memcpy(state, s.data(), state_len = s.size());
    serial = key;
  }
};

thread_local LeftVerification t_left;

// state_verify, taking or leaving the verification between stages as told.
bool verify(const OTPSQL_INST *inst, const char *state_message, const char *user, const char *state, time_t now,
            long lifetime, StateMemory memory) {
  // Whatever this call finds, nothing stays for a later request.
  bool taken = false;
  const auto *keyed = static_cast<const KeyedMac *>(inst->state_mac);
  std::string_view user_text(user ? user : ""), state_text(state ? state : "");
  LeftVerification *left = memory != StateMemory::kNone ? &t_left : nullptr;
  if (left) {
    taken = memory == StateMemory::kTake && keyed && left->holds(keyed->serial, user_text, state_text);
    left->serial = 0;
  }
  if (!state) return false;
  std::string_view s = state_text, message(state_message ? state_message : "");
  if (s.size() < message.size() + 2 || s.substr(0, message.size()) != message || s[message.size()] != '|')
    return false;
  std::string_view rest = s.substr(message.size() + 1);
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar > 19) return false;
  std::string_view when = rest.substr(0, bar);
  // Digits only; a time that does not fit is simply not one of ours.
  // Nineteen digits at most fit an unsigned 64-bit value whatever they are.
  unsigned long long value = 0;
  for (char c : when) {
    unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
  const long long made = static_cast<long long>(value);
  if (made > now || now - made > lifetime) return false;
  if (taken) return true;
  // A State this instance made has its tag in the memory; any other has it
  // made. Either way the tag is compared in full.
  char expected[kTagText];
  std::string_view tagged = tagged_user(user);
  if (!keyed) return false;
  if (!keyed->issued.recall(tagged, when, expected) && !tag(keyed, tagged, when, expected))
    return false;  // no tag can be made: nothing verifies
  std::string_view given = rest.substr(bar + 1);
  bool ok = given.size() == kTagText && same_secret(given.data(), expected, kTagText);
  if (ok && memory == StateMemory::kLeave) left->leave(keyed->serial, user_text, state_text);
  return ok;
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
  wipe(out, sizeof out);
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
  keyed->serial = ++g_last_serial;
  inst->state_mac = keyed;
  unsigned char ipad[kBlock], opad[kBlock];
  for (size_t i = 0; i < kBlock; ++i) {
    unsigned char k = i < sizeof inst->state_key ? inst->state_key[i] : 0;
    ipad[i] = k ^ 0x36;
    opad[i] = k ^ 0x5c;
  }
  bool ok = SHA256_Init(&keyed->inner) == 1 && SHA256_Update(&keyed->inner, ipad, kBlock) == 1 &&
            SHA256_Init(&keyed->outer) == 1 && SHA256_Update(&keyed->outer, opad, kBlock) == 1;
  wipe(ipad, sizeof ipad);
  wipe(opad, sizeof opad);
  return ok;
}

void state_key_free(OTPSQL_INST *inst) {
  if (auto *keyed = static_cast<KeyedMac *>(inst->state_mac)) {
    // The keyed states stand for the key; the tags went out in States.
    wipe(&keyed->inner, sizeof keyed->inner);
    wipe(&keyed->outer, sizeof keyed->outer);
    delete keyed;
  }
  inst->state_mac = nullptr;
  wipe(inst->state_key, sizeof inst->state_key);
}

std::string state_make(const OTPSQL_INST *inst, const char *state_message, const char *user, time_t now) {
  char when[24];
  char *end = std::to_chars(when, when + sizeof when, static_cast<long long>(now)).ptr;
  char tag_text[kTagText];
  auto *keyed = static_cast<KeyedMac *>(inst->state_mac);
  std::string_view user_text = tagged_user(user), when_text(when, end - when);
  bool tagged = tag(keyed, user_text, when_text, tag_text);
  if (tagged) keyed->issued.remember(user_text, when_text, tag_text);
  std::string_view message(state_message ? state_message : "");
  std::string state;
  state.reserve(message.size() + 2 + (end - when) + kTagText);
  state.append(message).append(1, '|').append(when, end).append(1, '|');
  if (tagged) state.append(tag_text, kTagText);
  return state;
}

bool state_verify(const OTPSQL_INST *inst, const char *state_message, const char *user, const char *state,
                  time_t now, long lifetime) {
  return verify(inst, state_message, user, state, now, lifetime, StateMemory::kNone);
}

bool request_state_verifies(const OTPSQL_INST *inst, REQUEST *request, const char *state_message, long lifetime,
                            StateMemory memory) {
  const VALUE_PAIR *state = KVTRadSlibValuePairFind(request->packet->vps, PW_STATE);
  const VALUE_PAIR *user = KVTRadSlibValuePairFind(request->packet->vps, PW_USER_NAME);
  time_t now = request->timestamp ? request->timestamp : time(nullptr);
  if (!state || !user) return verify(inst, state_message, nullptr, nullptr, now, lifetime, memory);
  return verify(inst, state_message, user->vp_strvalue, state->vp_strvalue, now, lifetime, memory);
}

}  // namespace kvt
