// Generation of one-time passwords from the server's random numbers.
#ifndef KVT_OTP_GENERATOR_H
#define KVT_OTP_GENERATOR_H

#include <cstddef>

namespace kvt {

inline constexpr size_t kOtpBufferSize = 256;

// Kinds of OTP by the otp_type setting: 1 digits, 2 letters and digits, any
// other value letters, digits and specials.
int otp_kind(int otp_type);

// The shortest OTP that can meet the class rule of the kind (1, 2 or 3).
size_t otp_min_length(int kind);

// Fills out (kOtpBufferSize bytes) with an OTP of length characters of the
// kind (an otp_type value) and a terminating NUL. Requires length <
// kOtpBufferSize and length >= otp_min_length(otp_kind(kind)); otherwise out
// is left empty.
void otp_get_random(char *out, size_t length, int kind);

}  // namespace kvt

#endif
