// The first check of a hardware token's OTP and its window search.
#include <dotp_agent_lib_v11.h>
#include <sc_otp.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hw_token.h"
#include "module_log.h"
#include "reply_actions.h"
#include "secret_bytes.h"

namespace kvt {
namespace {

// Size of the buffer the agent calls write their JSON result into; its last byte is forced to a
// terminator after each call.
constexpr size_t kResultSize = 256;

// An empty string counts as hexadecimal.
bool is_hex(const char *s) {
  for (; *s; ++s)
    if (!isxdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Decodes the token key after checking that it fits the key buffer.
int decode_key(const char *hex, unsigned char *out, const char *user, const char *function) {
  size_t len = strlen(hex);
  // Odd lengths, keys longer than SC_OTP_MAX_KEY_BYTES bytes and non-hex digits give a length of
  // 0, and callers go on with that length instead of stopping.
  if (len % 2 || len > 2 * SC_OTP_MAX_KEY_BYTES || !is_hex(hex)) {
    log_line(L_ERR, function, "HW OTP otp_key is not a key of at most %d bytes in hexadecimal[%s]",
             SC_OTP_MAX_KEY_BYTES, user);
    return 0;
  }
  int n = HEX2BIN(hex, out);
  return n > 0 ? n : 0;
}

// A zero request timestamp falls back to the current time.
time_t check_time(const REQUEST *request) { return request->timestamp ? request->timestamp : time(nullptr); }

// The agent is given the request time broken down as UTC and read back as
// local time.
long long agent_time(const REQUEST *request) {
  time_t t = check_time(request);
  struct tm tm{};
  gmtime_r(&t, &tm);
  tm.tm_isdst = -1;
  // mktime reads the UTC fields as local time, so the answer differs from the request time by the
  // local offset from UTC. At UTC+9, for example, it is nine hours earlier.
  return static_cast<long long>(mktime(&tm));
}

void agent_line(int level, const HwPolicy &policy, const char *word, const char *user, const HwCheck &c) {
  log_line(level, policy.check_function, "%s [%s] code[%s] msg[%s] timestamp[%s] offset[%d] authCnt[%d] failCnt[%d]",
           word, user, c.agent.code, c.agent.msg, c.agent.timestamp, c.record.otp_offset, c.agent.authCnt,
           c.agent.failCnt);
}

void first_try_2001(REQUEST *request, const TokenSettings &s, const HwPolicy &policy, const char *user,
                    const char *typed, HwCheck &c) {
  unsigned char key[kSecretKeySize] = {};
  int key_len = decode_key(c.record.otp_key, key, user, policy.check_function);
  long long base = static_cast<long long>(check_time(request)) + s.default_hw_time_correct_offset;
  TokenRecord &r = c.record;
  // An offset equal to the configured default means no drift is stored, so this branch searches
  // for one instead of checking at a known drift.
  if (r.otp_offset == s.default_hw_otp_offset) {
    // With verify_each_step there are up to window calls, each starting one period later;
    // otherwise a single call covers the whole window.
    int tries = policy.verify_each_step ? policy.window : 1;
    // The loop ends at the first call that accepts the typed OTP.
    for (int j = 0; j < tries && !c.first_time; ++j) {
      if (verifyTOTP(typed, key, key_len, base + static_cast<long long>(j) * r.otp_period, r.otp_period,
                     policy.otp_length, 0, policy.window, r.otp_algorithm, &r.otp_offset)) {
        KVTRadSlibStrLCpyFunc(c.expected, typed, sizeof c.expected);
        c.first_time = true;
      }
    }
  } else {
    // A stored drift moves the moment by whole periods: an offset of 2 with a 30-second period
    // generates the OTP 60 seconds past base.
    generateTOTP(key, key_len, base + static_cast<long long>(r.otp_offset) * r.otp_period, r.otp_period,
                 policy.otp_length, r.otp_algorithm, c.expected);
  }
  // The decoded key is wiped on both branches before return.
  wipe(key, sizeof key);
}

void first_try_1010(REQUEST *request, const TokenSettings &s, const HwPolicy &policy, const char *user,
                    const char *typed, HwCheck &c) {
  char result[kResultSize] = {};
  TokenRecord &r = c.record;
  if (r.otp_offset == s.default_hw_otp_offset) {
    // With no drift stored the agent is asked to adjust, and the parsed result writes the reported
    // drift, in minutes, into r.otp_offset.
    c.hw_otp_ret = dotpAdjust_v11(r.serial_number, typed, nullptr, agent_time(request), result);
    result[kResultSize - 1] = '\0';
    bool parsed = json_parser_get_result(s, result, c.agent, &r.otp_offset) == 0;
    // The typed OTP becomes the expected one only when the agent accepts it. On failure the
    // refusal marker replaces whatever offset the result wrote.
    if (c.hw_otp_ret == 0) {
      KVTRadSlibStrLCpyFunc(c.expected, typed, sizeof c.expected);
      c.first_time = true;
      if (parsed) agent_line(L_INFO, policy, "ADJUST OK", user, c);
    } else {
      if (parsed) agent_line(L_ERR, policy, "ADJUST FAIL", user, c);
      r.otp_offset = kRefusalMarker;
    }
    return;
  }
  // A drift is stored, so the agent's reported drift goes to reported instead, keeping the stored
  // one for the comparison below.
  int reported = 0;
  c.hw_otp_ret = dotpAuth_v11(r.serial_number, typed, agent_time(request), result);
  result[kResultSize - 1] = '\0';
  bool parsed = json_parser_get_result(s, result, c.agent, &reported) == 0;
  if (c.hw_otp_ret != 0) {
    if (parsed) agent_line(L_ERR, policy, "AUTH FAIL", user, c);
    r.otp_offset = kRefusalMarker;
    return;
  }
  if (parsed && debug_flag) agent_line(L_DBG, policy, "AUTH OK", user, c);
  // A reported drift too far from the stored one leaves expected empty and marks the offset.
  // Stored 2, reported 5 and a bound of 2 give a distance of 3, which is beyond the bound.
  if (labs(static_cast<long>(reported) - r.otp_offset) > policy.drift_bound)
    r.otp_offset = kDriftMarker;
  else
    KVTRadSlibStrLCpyFunc(c.expected, typed, sizeof c.expected);
}

}  // namespace

ApiKind api_kind(const char *api_code) {
  // Only the first four characters count, so a longer code that starts with one of these prefixes
  // gets that kind.
  if (strncmp(api_code, "2001", 4) == 0) return ApiKind::kVendor2001;
  if (strncmp(api_code, "1010", 4) == 0) return ApiKind::kAgent1010;
  return ApiKind::kUnknown;
}

ApiKind hw_first_try(REQUEST *request, const TokenSettings &settings, const HwPolicy &policy, const char *user,
                     const char *typed, HwCheck &check) {
  // Cleared first, so every path that does not accept the OTP leaves an empty expected OTP.
  memset(check.expected, 0, sizeof check.expected);
  ApiKind kind = api_kind(check.record.api_code);
  switch (kind) {
    case ApiKind::kVendor2001: first_try_2001(request, settings, policy, user, typed, check); break;
    case ApiKind::kAgent1010: first_try_1010(request, settings, policy, user, typed, check); break;
    // An unknown code leaves the record untouched and skips the offset debug line.
    case ApiKind::kUnknown:
      log_line(L_ERR, policy.check_function, "HW OTP api_code is unknown[%s]", check.record.api_code);
      return kind;
  }
  debug_line(policy.check_function, "HW OTP offset[%d]", check.record.otp_offset);
  return kind;
}

std::optional<WindowHit> hw_window(REQUEST *request, const TokenSettings &settings, const HwPolicy &policy,
                                   const char *typed, const HwCheck &check, const CompareRule &rule) {
  // Only the 2001 kind is searched here; every other kind gets no window.
  if (api_kind(check.record.api_code) != ApiKind::kVendor2001) return std::nullopt;
  const TokenRecord &r = check.record;
  unsigned char key[kSecretKeySize] = {};
  int key_len = decode_key(r.otp_key, key, request_user(request), policy.window_function);
  // A drift that is still "none stored" centres the search on now.
  long long drift = r.otp_offset == settings.default_hw_otp_offset ? 0 : r.otp_offset;
  // With a drift of 3 and a 30-second period, the search centres 90 seconds past the corrected
  // request time, and the generator is asked for each step from there.
  long long base = static_cast<long long>(check_time(request)) + settings.default_hw_time_correct_offset +
                   drift * r.otp_period;
  auto hit = window_search(
      policy.window_function, policy.window, r.otp_period,
      [&](int steps, char *out, size_t) {
        generateTOTP(key, key_len, base + static_cast<long long>(steps) * r.otp_period, r.otp_period,
                     policy.otp_length, r.otp_algorithm, out);
      },
      typed, rule);
  wipe(key, sizeof key);
  return hit;
}

size_t prepare_sw_key(const char *key, unsigned char *out, size_t out_size) {
  // Answers how many bytes of out were filled, terminator included; nothing is written when
  // out_size is 0.
  if (out_size == 0) return 0;
  size_t length = strlen(key);
  if (length == 64) {
    // Up to 32 bytes decoded (fewer when a digit is not hexadecimal), ended
    // by a zero byte as if the buffer had been cleared first.
    size_t decoded = KVTRadSlibMiscHexToBin(key, out, out_size < 64 ? out_size : 64);
    // With out_size 40 and 32 bytes decoded, one zero byte follows and 33 is answered. With
    // out_size 32 no terminator fits and 32 is answered.
    size_t end = decoded < out_size ? decoded + 1 : out_size;
    memset(out + decoded, 0, end - decoded);
    return end;
  }
  // Any other length is copied as text, and the answer is its length plus the terminator, capped
  // at out_size: a three-character key into 40 bytes answers 4.
  KVTRadSlibStrLCpyFunc(reinterpret_cast<char *>(out), key, out_size);
  return length < out_size ? length + 1 : out_size;
}

}  // namespace kvt
