/*
 * Reads in full, at every lookup, the token file that the environment names, turns each non-blank,
 * non-comment line into an AgentToken and hands back the one whose serial matches. One bad line or
 * a repeated serial makes the whole file malformed, even when the wanted serial is on a good line.
 */
#include "agent_tokens.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "dotp_agent_lib_v11.h"
#include "hex.h"

namespace kvt::otp {

namespace {

// The whole text must be the number, so "30s" and "" give nothing; from_chars also refuses a
// leading plus sign or spaces.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size()) return std::nullopt;
  return value;
}

// One token line: serial hex-key period digits algorithm drift [result].
std::optional<AgentToken> parse_line(const std::string &line) {
  std::istringstream fields(line);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  // Six fields, or seven when the last one is the forced result; without it the forced result is
  // 0.
  if (words.size() != 6 && words.size() != 7) return std::nullopt;

  AgentToken token;
  token.serial = words[0];
  const auto key = hex_decode(words[1], kMaxKeyBytes);
  const auto period = parse_number<int>(words[2]);
  const auto digits = parse_number<int>(words[3]);
  const auto algorithm = parse_number<int>(words[4]);
  const auto hash = algorithm ? hash_from_number(*algorithm) : std::nullopt;
  const auto drift = parse_number<long long>(words[5]);
  const auto forced = words.size() == 7 ? parse_number<int>(words[6]) : std::optional<int>(0);
  // Drift may be negative and the forced result any integer; the algorithm is valid only when
  // hash_from_number knows it.
  if (!key || key->empty() || !period || *period < 1 || !digits || *digits < kMinDigits ||
      *digits > kMaxDigits || !hash || !drift || !forced)
    return std::nullopt;
  token.key = *key;
  token.period = *period;
  token.digits = *digits;
  token.hash = *hash;
  token.drift = *drift;
  token.forced_result = *forced;
  return token;
}

bool is_skipped(const std::string &line) {
  // A trailing \r from CRLF files also counts as blank, and a line whose first non-blank character
  // is # is a comment.
  const auto first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

}  // namespace

TokenLookup find_agent_token(std::string_view serial) {
  const char *path = std::getenv(DOTP_TOKEN_FILE_ENV);
  if (!path || !*path) return {TokenFileStatus::not_named, {}};
  std::ifstream file(path);
  if (!file) return {TokenFileStatus::unreadable, {}};

  std::vector<AgentToken> tokens;
  for (std::string line; std::getline(file, line);) {
    if (is_skipped(line)) continue;
    auto token = parse_line(line);
    if (!token) return {TokenFileStatus::malformed, {}};
    for (const auto &known : tokens)
      if (known.serial == token->serial) return {TokenFileStatus::malformed, {}};
    tokens.push_back(std::move(*token));
  }
  // bad() separates a read error from an ordinary end of file, which getline also reports as
  // failure.
  if (file.bad()) return {TokenFileStatus::unreadable, {}};
  for (auto &token : tokens)
    if (token.serial == serial) return {TokenFileStatus::found, std::move(token)};
  return {TokenFileStatus::unknown_serial, {}};
}

}  // namespace kvt::otp
