// Time-based one-time passwords (RFC 4226 HOTP over RFC 6238 time steps),
// shared by the three OTP stand-in libraries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvt::otp {

enum class Hash { sha1, sha256, sha512 };

inline constexpr int kMinDigits = 1;
inline constexpr int kMaxDigits = 10;

// The hash of a token algorithm number: 1 SHA-1, 2 SHA-256, 3 SHA-512.
std::optional<Hash> hash_from_number(int number);

// The step counter of `time`: (time - t0) / period; nothing for a period
// below 1 or a time before t0.
std::optional<uint64_t> time_step(long long time, long long t0, int period);

// The code of step `counter` as `digits` decimal characters (zero-padded);
// nothing for an empty key or digits outside kMinDigits..kMaxDigits.
std::optional<std::string> hotp(std::span<const unsigned char> key, uint64_t counter, Hash hash,
                                int digits);

// Copies a code and its terminating NUL into out (code.size() + 1 bytes).
void write_code(std::string_view code, char *out);

// Compares two codes without leaking where they differ.
bool same_code(std::string_view typed, std::string_view expected);

}  // namespace kvt::otp
