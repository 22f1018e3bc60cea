// Per-token counts of accepted and refused checks, kept while the library
// is loaded (the stand-in OTP server's memory of each token).
#pragma once

#include <string>

namespace kvt::otp {

struct TokenCounts {
  int accepted = 0;        // every accepted check
  int failed_in_row = 0;   // refused checks since the last accepted one
};

// Records one check of `serial` and returns the counts after it.
TokenCounts count_check(const std::string &serial, bool accepted);

}  // namespace kvt::otp
