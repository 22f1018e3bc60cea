// libsc_otp stand-in: hardware-token codes with a chosen hash, and the
// window check that finds a token's drift.
#include "sc_otp.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "export.h"
#include "hex.h"
#include "totp.h"

static_assert(SC_OTP_MAX_KEY_BYTES == kvt::otp::kMaxKeyBytes);
static_assert(SC_OTP_MAX_DIGITS == kvt::otp::kMaxDigits);

namespace {

// The code of `counter` for a caller's key, length and algorithm number.
std::optional<std::string> code_at(const unsigned char *key, int key_len, uint64_t counter, int otp_length,
                                   int algorithm) {
  const auto hash = kvt::otp::hash_from_number(algorithm);
  if (!key || key_len < 1 || !hash) return std::nullopt;
  return kvt::otp::hotp(std::span(key, static_cast<size_t>(key_len)), counter, *hash, otp_length);
}

}  // namespace

KVT_OTP_EXPORT int HEX2BIN(const char *hex, unsigned char *bin) {
  if (!hex || !bin) return -1;
  const auto bytes = kvt::otp::hex_decode(hex, kvt::otp::kMaxKeyBytes);
  if (!bytes) return -1;
  std::copy(bytes->begin(), bytes->end(), bin);
  return static_cast<int>(bytes->size());
}

KVT_OTP_EXPORT int generateTOTP(const unsigned char *key, int key_len, long long time, int period,
                                int otp_length, int algorithm, char *otp) {
  const auto counter = kvt::otp::time_step(time, 0, period);
  if (!otp || !counter) return -1;
  const auto code = code_at(key, key_len, *counter, otp_length, algorithm);
  if (!code) return -1;
  kvt::otp::write_code(*code, otp);
  return 0;
}

KVT_OTP_EXPORT int verifyTOTP(const char *otp, const unsigned char *key, int key_len, long long time,
                              int period, int otp_length, long long t0, int window, int algorithm,
                              int *offset) {
  if (!otp || !offset || window < 0 || std::strlen(otp) != static_cast<size_t>(otp_length)) return 0;
  const auto counter = kvt::otp::time_step(time, t0, period);
  if (!counter) return 0;

  // Steps nearest to `counter` first; of two at equal distance the later one.
  for (long long distance = 0; distance <= window; ++distance) {
    for (const long long drift : {distance, -distance}) {
      if (drift < 0 && static_cast<uint64_t>(-drift) > *counter) continue;
      const auto code = code_at(key, key_len, *counter + static_cast<uint64_t>(drift), otp_length, algorithm);
      if (!code) return 0;  // bad key, length or algorithm: no step can match
      if (kvt::otp::same_code(otp, *code)) {
        *offset = static_cast<int>(drift);
        return 1;
      }
      if (distance == 0) break;
    }
  }
  return 0;
}
