// The test switches of the Oracle client stand-in.
#include "oci_switches.h"

#include "oci_handles.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace oci_standin {

namespace {

// Codes that mark the session lost in FailArmed; the warning codes let the call do its work.
constexpr int kLostCodes[] = {3113, 3114, 3135};
constexpr int kWarningCodes[] = {kValueCut, 24347};

kvt_sqlite_core::FailSwitches &Switches() {
  static kvt_sqlite_core::FailSwitches switches(OCI_SWITCH_FAIL_ENV);
  return switches;
}

// -1 until the environment has been read.
std::atomic<int> g_slow_seconds{-1};

bool In(const auto &codes, int code) { return std::ranges::find(codes, code) != std::end(codes); }

}  // namespace

Armed TakeArmed(const char *call, int *code) {
  // Consumes one armed use of call, if any, then sorts its code: 1406 and 24347 warn, and every
  // other code fails.
  if (!Switches().Take(call, code)) return Armed::None;
  return In(kWarningCodes, *code) ? Armed::Warn : Armed::Fail;
}

sword FailArmed(Session *session, OCIError *err, int code) {
  if (session != nullptr && In(kLostCodes, code)) session->lost = true;
  return Fail(err, code);
}

int SlowSeconds() {
  int seconds = g_slow_seconds.load();
  // -1 means the environment is unread. The first call reads it, and negative or unparsable text
  // gives 0.
  if (seconds < 0) {
    const char *text = std::getenv(OCI_SWITCH_SLOW_ENV);
    seconds = text != nullptr ? std::max(0, std::atoi(text)) : 0;
    int unread = -1;
    // If another thread or oci_switch_slow stored a value first, that value wins over the
    // environment.
    if (!g_slow_seconds.compare_exchange_strong(unread, seconds)) seconds = g_slow_seconds.load();
  }
  return seconds;
}

}  // namespace oci_standin

OCI_API void oci_switch_fail(const char *call, int code, int count) {
  if (call != nullptr) oci_standin::Switches().Arm(call, code, count);
}

OCI_API void oci_switch_slow(int seconds) { oci_standin::g_slow_seconds = std::max(0, seconds); }

OCI_API void oci_switch_reset(void) {
  oci_standin::Switches().Reset();
  // Stores 0 rather than -1, so the environment is not read again after a reset.
  oci_standin::g_slow_seconds = 0;
}
