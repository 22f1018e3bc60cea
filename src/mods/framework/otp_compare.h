// Comparing a typed OTP with the expected one, and searching neighbouring
// time steps of a token when the first try fails.
#ifndef KVT_OTP_COMPARE_H
#define KVT_OTP_COMPARE_H

#include <functional>
#include <optional>
#include <string>

namespace kvt {

// How a typed OTP may match: in full, or by its last (or first, with
// forward_scan) partial_length characters when it has exactly that many.
struct CompareRule {
  int partial_length;  // 0: full matches only
  bool forward_scan;
  int otp_length;      // where the trailing part of the expected OTP ends
};

enum class Match { kNone, kFull, kPartial };

// Compares in constant time; never reads outside expected or typed.
Match compare_otp(const char *expected, const char *typed, const CompareRule &rule);

// One window step that matched: i steps later (+1) or earlier (-1).
struct WindowHit {
  int step;
  int direction;
  Match match;
  std::string expected;  // the OTP of that step
};

// Writes the OTP of a time offset (in window steps, may be negative) into
// the buffer it is given (cleared, out_size bytes).
using StepGenerator = std::function<void(int steps, char *out, size_t out_size)>;

// Tries steps +1, -1, +2, -2, ... up to max_steps, each with a debug line
// for function naming its direction ("AFTER", "BEFORE") and its offset in
// seconds (steps x step_seconds); answers the first hit, or nullopt.
std::optional<WindowHit> window_search(const char *function, int max_steps, int step_seconds,
                                       const StepGenerator &generate, const char *typed, const CompareRule &rule);

// A 14-digit time stamp as a number (leading digits only), for comparing
// stamps as the system does.
long long stamp_value(const char *stamp);

}  // namespace kvt

#endif
