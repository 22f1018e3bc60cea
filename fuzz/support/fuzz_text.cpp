/*
 * Splits target inputs into lines, reads clamped decimal numbers and \xHH escapes, and renders
 * bytes readably for check messages.
 */
#include "fuzz_text.h"

#include <charconv>
#include <cstdio>

namespace kvt::fuzz {

std::string_view TextInput::line() {
  if (done()) return {};
  size_t end = text_.find('\n', at_);
  if (end == std::string_view::npos) end = text_.size();
  std::string_view out = text_.substr(at_, end - at_);
  // With no newline left, at_ becomes size + 1. done() tests >=, so it still reports the end.
  at_ = end + 1;
  return out;
}

std::string_view TextInput::rest() {
  std::string_view out = done() ? std::string_view() : text_.substr(at_);
  at_ = text_.size();
  return out;
}

long long number_in(std::string_view text, long long fallback, long long lo, long long hi) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no "+" and no spaces, so "+5" or "5 " gives the fallback.
  if (text.empty() || end != text.data() + text.size()) return fallback;
  // On overflow from_chars still consumes all the digits. So "99999999999999999999" gives hi, and
  // the same digits after "-" give lo.
  if (error == std::errc::result_out_of_range) return text[0] == '-' ? lo : hi;
  if (error != std::errc()) return fallback;
  return value < lo ? lo : value > hi ? hi : value;
}

bool hex_byte(std::string_view two, unsigned char &byte) {
  auto [end, error] = std::from_chars(two.data(), two.data() + two.size(), byte, 16);
  return two.size() == 2 && error == std::errc() && end == two.data() + 2;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = 0;
    // A doubled backslash is read first, so "\\x41" becomes a backslash followed by "x41", not
    // 'A'.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex_byte(text.substr(i + 2, 2), byte)) {
      out += static_cast<char>(byte);
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // The backslash is escaped too, so a literal backslash in a message cannot be taken for the
    // start of a \xHH.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace kvt::fuzz
