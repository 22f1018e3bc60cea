#include "totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/params.h>

namespace kvt::otp {

namespace {

struct HashRow {
  int number;
  Hash hash;
};

constexpr std::array kHashTable{
    HashRow{1, Hash::sha1},
    HashRow{2, Hash::sha256},
    HashRow{3, Hash::sha512},
};

const char *name_of(Hash hash) {
  switch (hash) {
    case Hash::sha1: return "SHA1";
    case Hash::sha256: return "SHA256";
    case Hash::sha512: return "SHA512";
  }
  return "";
}

// HMAC keyed once per key: a window search computes many codes of one
// token, and setting the algorithm up is most of a code's cost. The last
// key of each hash stays keyed, per thread.
struct KeyedHmac {
  std::vector<unsigned char> key;
  EVP_MAC_CTX *ctx = nullptr;
  ~KeyedHmac() {
    OPENSSL_cleanse(key.data(), key.size());
    EVP_MAC_CTX_free(ctx);
  }
};

bool keyed_hmac(std::span<const unsigned char> key, Hash hash, std::span<const unsigned char> message,
                unsigned char *out, size_t *out_len) {
  thread_local KeyedHmac cache[3];
  KeyedHmac &k = cache[static_cast<int>(hash)];
  if (!k.ctx) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    k.ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);
    if (!k.ctx) return false;
  }
  bool same_key = k.key.size() == key.size() && CRYPTO_memcmp(k.key.data(), key.data(), key.size()) == 0;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", const_cast<char *>(name_of(hash)), 0),
                         OSSL_PARAM_construct_end()};
  if (!same_key) {
    OPENSSL_cleanse(k.key.data(), k.key.size());
    k.key.assign(key.begin(), key.end());
  }
  // The first use of a key sets it; later ones start again with it.
  if (EVP_MAC_init(k.ctx, same_key ? nullptr : key.data(), same_key ? 0 : key.size(), same_key ? nullptr : params) !=
          1 ||
      EVP_MAC_update(k.ctx, message.data(), message.size()) != 1 ||
      EVP_MAC_final(k.ctx, out, out_len, EVP_MAX_MD_SIZE) != 1) {
    k.key.clear();  // keyed afresh next time
    return false;
  }
  return true;
}

}  // namespace

std::optional<Hash> hash_from_number(int number) {
  for (const auto &row : kHashTable)
    if (row.number == number) return row.hash;
  return std::nullopt;
}

std::optional<uint64_t> time_step(long long time, long long t0, int period) {
  if (period < 1 || time < t0) return std::nullopt;
  // Unsigned difference: time - t0 cannot overflow this way once time >= t0.
  const uint64_t elapsed = static_cast<uint64_t>(time) - static_cast<uint64_t>(t0);
  return elapsed / static_cast<uint64_t>(period);
}

std::optional<std::string> hotp(std::span<const unsigned char> key, uint64_t counter, Hash hash,
                                int digits) {
  if (key.empty() || digits < kMinDigits || digits > kMaxDigits) return std::nullopt;

  std::array<unsigned char, 8> message{};
  for (int i = 7; i >= 0; --i, counter >>= 8) message[i] = static_cast<unsigned char>(counter & 0xff);

  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  size_t mac_len = 0;
  if (!keyed_hmac(key, hash, message, mac.data(), &mac_len) || mac_len < 20) return std::nullopt;

  // Dynamic truncation: 31 bits from the offset the last nibble names.
  const unsigned offset = mac[mac_len - 1] & 0x0f;
  const uint64_t binary = (static_cast<uint64_t>(mac[offset] & 0x7f) << 24) |
                          (static_cast<uint64_t>(mac[offset + 1]) << 16) |
                          (static_cast<uint64_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  uint64_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;

  std::string code(static_cast<size_t>(digits), '0');
  uint64_t value = binary % modulus;
  for (int i = digits - 1; i >= 0 && value; --i, value /= 10) code[i] = static_cast<char>('0' + value % 10);
  return code;
}

void write_code(std::string_view code, char *out) {
  code.copy(out, code.size());
  out[code.size()] = '\0';
}

bool same_code(std::string_view typed, std::string_view expected) {
  return typed.size() == expected.size() && CRYPTO_memcmp(typed.data(), expected.data(), typed.size()) == 0;
}

}  // namespace kvt::otp
