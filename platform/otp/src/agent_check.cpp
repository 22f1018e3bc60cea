// libdotp_agent_lib_v11 stand-in: token checks against the token file.
#include <array>
#include <cstring>
#include <ctime>
#include <span>

#include "agent_counters.h"
#include "agent_result.h"
#include "agent_tokens.h"
#include "dotp_agent_lib_v11.h"
#include "export.h"
#include "totp.h"

namespace kvt::otp {

namespace {

// Steps either side of the token's own step that still count as its code.
constexpr int kToleranceSteps = 1;

// Pairs a token file lookup status with the result code a check returns for it.
struct LookupRow {
  TokenFileStatus status;
  int code;
};

// The result of a token file lookup that found no usable token.
constexpr std::array kLookupFailures{
    LookupRow{TokenFileStatus::unknown_serial, DOTP_ERR_UNKNOWN_TOKEN},
    LookupRow{TokenFileStatus::not_named, DOTP_ERR_UNREACHABLE},
    LookupRow{TokenFileStatus::unreadable, DOTP_ERR_UNREACHABLE},
    LookupRow{TokenFileStatus::malformed, DOTP_ERR_REQUEST},
};

// A status missing from kLookupFailures, found included, falls back to DOTP_ERR_REQUEST.
int lookup_failure_code(TokenFileStatus status) {
  for (const auto &row : kLookupFailures)
    if (row.status == status) return row.code;
  return DOTP_ERR_REQUEST;
}

// Callers hand over mktime(gmtime(t)); localtime then timegm gives t back.
long long real_time(long long agent_time) {
  // In a zone two hours ahead of UTC the caller passes t - 7200; localtime_r of that gives the UTC
  // fields of t, and timegm reads them back as t. If localtime_r fails, the agent time is used as
  // it came.
  const time_t shifted = static_cast<time_t>(agent_time);
  struct tm local {};
  if (!localtime_r(&shifted, &local)) return agent_time;
  return static_cast<long long>(timegm(&local));
}

// Fourteen digits and a NUL fit in the 20 bytes; if conversion or formatting fails the answer's
// time is empty.
std::string local_stamp(long long time) {
  const time_t t = static_cast<time_t>(time);
  struct tm local {};
  std::array<char, 20> text{};
  if (!localtime_r(&t, &local) || !std::strftime(text.data(), text.size(), "%Y%m%d%H%M%S", &local)) return "";
  return text.data();
}

// The token's drift shifts now onto the token's own clock before stepping, so with period 30 and
// now + drift = 95 the counter is 3 and the codes of steps 2, 3 and 4 are accepted. A time before
// 0 gives no counter and no match.
bool code_matches(const AgentToken &token, const char *otp, long long now) {
  const auto counter = time_step(now + token.drift, 0, token.period);
  if (!counter) return false;
  for (int step = -kToleranceSteps; step <= kToleranceSteps; ++step) {
    // Steps below zero do not exist: with counter 0 the step -1 is passed over.
    if (step < 0 && *counter < static_cast<uint64_t>(-step)) continue;
    const auto code = hotp(token.key, *counter + static_cast<uint64_t>(step), token.hash, token.digits);
    if (code && same_code(otp, *code)) return true;
  }
  return false;
}

// The whole check: decides the code, fills the answer, writes the result.
int check_token(const char *serial, const char *otp, bool arguments_ok, long long agent_time, char *result) {
  // Without a buffer nothing is written and no counts change.
  if (!result) return DOTP_ERR_REQUEST;
  AgentAnswer answer;
  const long long now = real_time(agent_time);
  answer.time = local_stamp(now);

  // arguments_ok is false only when dotpAdjust_v11 got a non-null reserved argument; then the
  // token file is not read.
  if (!arguments_ok || !serial || !*serial || !otp) {
    answer.code = DOTP_ERR_REQUEST;
  } else if (const auto lookup = find_agent_token(serial); lookup.status != TokenFileStatus::found) {
    answer.code = lookup_failure_code(lookup.status);
  } else {
    const AgentToken &token = lookup.token;
    // A forced result skips the code match but still goes through count_check, counted as accepted
    // only if it equals DOTP_OK.
    if (token.forced_result != 0)
      answer.code = token.forced_result;
    else
      answer.code = code_matches(token, otp, now) ? DOTP_OK : DOTP_ERR_MISMATCH;
    // Drift and counts are filled only for a found token; on every other path they stay 0.
    answer.drift = token.drift;
    const TokenCounts counts = count_check(token.serial, answer.code == DOTP_OK);
    answer.auth_count = counts.accepted;
    answer.fail_count = counts.failed_in_row;
  }
  write_agent_result(answer, result);
  return answer.code;
}

}  // namespace

}  // namespace kvt::otp

KVT_OTP_EXPORT int dotpAuth_v11(const char *serial, const char *otp, long long agent_time, char *result) {
  return kvt::otp::check_token(serial, otp, true, agent_time, result);
}

KVT_OTP_EXPORT int dotpAdjust_v11(const char *serial, const char *otp, const char *reserved,
                                  long long agent_time, char *result) {
  // Any non-null reserved argument turns the call into a request error.
  return kvt::otp::check_token(serial, otp, reserved == nullptr, agent_time, result);
}
