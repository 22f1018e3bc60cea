// The health exchange between the agent library and the OTP server (here,
// the test responder): one request line, one answer line.
#pragma once

#include <string_view>

namespace kvt::otp {

inline constexpr std::string_view kHealthRequest = "HEALTH\n";
inline constexpr std::string_view kHealthyAnswer = "OK\n";

}  // namespace kvt::otp
