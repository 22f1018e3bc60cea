// Reading the text inputs of the fuzz targets. Inputs are lines, so seeds
// stay readable: a target takes its fields a line each, the last one often
// the rest of the input; numbers are read with a checked parser; values may
// write any byte as \xHH.
#ifndef KVT_FUZZ_TEXT_H
#define KVT_FUZZ_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvt::fuzz {

class TextInput {
 public:
  TextInput(const uint8_t *data, size_t size) : text_(reinterpret_cast<const char *>(data), size) {}

  // The next line without its newline; "" once everything is read.
  std::string_view line();
  // Everything not read yet.
  std::string_view rest();
  bool done() const { return at_ >= text_.size(); }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// The decimal number text holds (an optional "-", then digits, nothing else),
// held within [lo, hi]; fallback when text is no such number.
long long number_in(std::string_view text, long long fallback, long long lo, long long hi);

// The byte the two hexadecimal digits of two stand for (either case); false
// when two is not two such digits.
bool hex_byte(std::string_view two, unsigned char &byte);

// text with "\xHH" read as one byte and "\\" as one backslash; any other
// backslash stays as it is.
std::string unescape(std::string_view text);

// text for a message: bytes outside printable ASCII (and the backslash) as \xHH.
std::string printable(std::string_view text);

}  // namespace kvt::fuzz

#endif
