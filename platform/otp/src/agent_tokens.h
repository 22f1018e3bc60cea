// The agent's token file: the tokens the stand-in OTP server knows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "totp.h"

namespace kvt::otp {

struct AgentToken {
  std::string serial;
  std::vector<unsigned char> key;
  int period = 0;      // seconds
  int digits = 0;
  Hash hash = Hash::sha1;
  long long drift = 0;  // seconds the token's clock runs ahead
  int forced_result = 0;  // non-zero: every check answers this
};

enum class TokenFileStatus { found, unknown_serial, not_named, unreadable, malformed };

struct TokenLookup {
  TokenFileStatus status;
  AgentToken token;  // valid when status is found
};

// Reads the file that KVT_OTP_AGENT_TOKENS names and finds `serial` in it.
// The whole file must be well-formed, so a typo never goes unnoticed.
TokenLookup find_agent_token(std::string_view serial);

}  // namespace kvt::otp
