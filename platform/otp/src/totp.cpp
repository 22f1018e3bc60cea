#include "totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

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

const EVP_MD *digest_of(Hash hash) {
  switch (hash) {
    case Hash::sha1: return EVP_sha1();
    case Hash::sha256: return EVP_sha256();
    case Hash::sha512: return EVP_sha512();
  }
  return nullptr;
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
  unsigned int mac_len = 0;
  if (!HMAC(digest_of(hash), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
            mac.data(), &mac_len))
    return std::nullopt;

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
