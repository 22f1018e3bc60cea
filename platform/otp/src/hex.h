// Hexadecimal key text, as token records and the agent's token file hold it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kvt::otp {

// Longest token key, in bytes (a SHA-512 block).
inline constexpr size_t kMaxKeyBytes = 64;

// Decodes an even-length text of hex digits (either case) of at most
// max_bytes bytes; nothing for an odd length, another character or a text
// that is too long.
std::optional<std::vector<unsigned char>> hex_decode(std::string_view text, size_t max_bytes);

}  // namespace kvt::otp
