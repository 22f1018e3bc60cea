/*
 * Compares a typed OTP with an expected one and searches neighbouring time steps. compare_otp
 * accepts a full match of equal length, or a partial match of exactly partial_length characters.
 * window_search generates each step's OTP into a local buffer, compares it and wipes the buffer
 * before it tries the next step or returns.
 */
#include "otp_compare.h"

#include <cstring>

#include "module_log.h"
#include "secret_bytes.h"

namespace kvt {
namespace {

constexpr size_t kOtpMax = 80;

}  // namespace

Match compare_otp(const char *expected, const char *typed, const CompareRule &rule) {
  if (!expected || !typed || !*expected) return Match::kNone;
  size_t le = strlen(expected), lt = strlen(typed);
  if (le == lt && same_secret(expected, typed, le)) return Match::kFull;
  size_t n = rule.partial_length > 0 ? static_cast<size_t>(rule.partial_length) : 0;
  // Example: partial_length 4, otp_length 6, expected "123456", typed "3456": end is 6, so the
  // compare starts at expected+2 and gives kPartial.
  if (n == 0 || lt != n) return Match::kNone;
  if (rule.forward_scan) return n <= le && same_secret(expected, typed, n) ? Match::kPartial : Match::kNone;
  size_t end = rule.otp_length > 0 ? static_cast<size_t>(rule.otp_length) : 0;
  if (end > le || n > end) return Match::kNone;
  return same_secret(expected + end - n, typed, n) ? Match::kPartial : Match::kNone;
}

std::optional<WindowHit> window_search(const char *function, int max_steps, int step_seconds,
                                       const StepGenerator &generate, const char *typed, const CompareRule &rule) {
  char expected[kOtpMax];
  for (int i = 1; i <= max_steps; ++i) {
    for (int direction : {+1, -1}) {
      memset(expected, 0, sizeof expected);
      generate(direction * i, expected, sizeof expected);
      debug_line(function, "%s [%lld] seconds", direction > 0 ? "AFTER" : "BEFORE",
                 static_cast<long long>(direction) * i * step_seconds);
      Match m = compare_otp(expected, typed, rule);
      if (m != Match::kNone) {
        // The string copies the OTP before the buffer is wiped.
        WindowHit hit{i, direction, m, expected};
        wipe(expected, sizeof expected);
        return hit;
      }
      wipe(expected, sizeof expected);
    }
  }
  return std::nullopt;
}

long long stamp_value(const char *stamp) {
  long long v = 0;
  // The bound stops the loop before v can overflow, so at most 18 digits are read.
  for (const char *p = stamp; p && *p >= '0' && *p <= '9' && v < 100000000000000000LL; ++p) v = v * 10 + (*p - '0');
  return v;
}

}  // namespace kvt
