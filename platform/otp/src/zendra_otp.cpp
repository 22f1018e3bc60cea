// libzendra_otp stand-in: the software token's codes, HMAC-SHA-256 over
// 60-second steps (or the caller's period), with a clock tests can set.
#include "zendra_otp.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>

#include "export.h"
#include "totp.h"

static_assert(KVT_OTPAPI_MAX_DIGITS == kvt::otp::kMaxDigits);

namespace {

// Longest key looked at: the callers' key buffers are at most this long and
// always hold a terminating NUL within it.
constexpr size_t kKeyScanLimit = 1024;

// Now, or the time KVT_OTP_FAKE_TIME holds; nothing when that is not a number.
std::optional<long long> current_time() {
  const char *fake = std::getenv(KVT_OTPAPI_FAKE_TIME_ENV);
  if (!fake || !*fake) return static_cast<long long>(std::time(nullptr));
  long long value = 0;
  const char *end = fake + std::strlen(fake);
  const auto [stop, error] = std::from_chars(fake, end, value);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

int generate(const unsigned char *key, int otp_length, char *otp, int otp_max_len, int time_offset,
             int period) {
  if (!key || !otp || otp_max_len < otp_length) return KVT_OTPAPI_ERR_ARGUMENT;
  const size_t key_len = strnlen(reinterpret_cast<const char *>(key), kKeyScanLimit);
  if (key_len == 0 || key_len == kKeyScanLimit) return KVT_OTPAPI_ERR_ARGUMENT;

  const auto now = current_time();
  if (!now) return KVT_OTPAPI_ERR_CLOCK;
  const auto counter = kvt::otp::time_step(*now + time_offset, 0, period);
  if (!counter) return KVT_OTPAPI_ERR_ARGUMENT;
  const auto code = kvt::otp::hotp(std::span(key, key_len), *counter, kvt::otp::Hash::sha256, otp_length);
  if (!code) return KVT_OTPAPI_ERR_ARGUMENT;
  kvt::otp::write_code(*code, otp);
  return KVT_OTPAPI_OK;
}

}  // namespace

KVT_OTP_EXPORT int KVT_OTPAPI_GenerateTOTP(const unsigned char *key, int otp_length, char *otp,
                                           int otp_max_len, int time_offset) {
  return generate(key, otp_length, otp, otp_max_len, time_offset, KVT_OTPAPI_STEP_SECONDS);
}

KVT_OTP_EXPORT int KVT_OTPAPI_GenerateTOTP_With_ExpireTime(const unsigned char *key, int otp_length,
                                                           char *otp, int otp_max_len, int time_offset,
                                                           int period) {
  return generate(key, otp_length, otp, otp_max_len, time_offset, period);
}
