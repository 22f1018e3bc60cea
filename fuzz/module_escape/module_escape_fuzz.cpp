// The modules' escape of request and row values (kvt::escape under the
// default safe set, kvt::escape_path_component) on any text and output size.
// Checked: the output fits its buffer and is terminated, holds no quote and
// no backslash (nor "/" or "." as a path component), and reads back ("=XX"
// as the byte XX) as the start of the input, or all of it when the buffer
// has room for every byte escaped.
//
// Input: the output size on the first line, the value as the rest.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "escape.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

namespace {

using EscapeFn = size_t (*)(char *, size_t, const char *) noexcept;

// The escaped text read back; false when an "=" is not followed by two
// upper-case hexadecimal digits.
bool read_back(std::string_view escaped, std::string &out) {
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '=') {
      out += escaped[i];
      continue;
    }
    std::string_view two = escaped.substr(i + 1, 2);
    unsigned char byte = 0;
    if (!kvt::fuzz::hex_byte(two, byte) || two.find_first_of("abcdef") != std::string_view::npos) return false;
    out += static_cast<char>(byte);
    i += 2;
  }
  return true;
}

void check(EscapeFn escape, const char *name, const char *forbidden, const std::string &value, size_t outlen) {
  // Exactly outlen bytes, so the sanitizers see a write past them.
  std::unique_ptr<char[]> out(new char[outlen]);
  size_t n = escape(outlen ? out.get() : nullptr, outlen, value.c_str());
  std::string what = std::string(name) + "(\"" + kvt::fuzz::printable(value) + "\", " + std::to_string(outlen) + ")";
  if (outlen == 0) {
    KVT_FUZZ_CHECK(n == 0, what + " wrote into no room");
    return;
  }
  KVT_FUZZ_CHECK(n < outlen && out[n] == '\0' && strlen(out.get()) == n, what + " answered " + std::to_string(n));
  KVT_FUZZ_CHECK(strpbrk(out.get(), forbidden) == nullptr, what + " gave " + kvt::fuzz::printable(out.get()));
  std::string back;
  KVT_FUZZ_CHECK(read_back(out.get(), back) && value.compare(0, back.size(), back) == 0,
                 what + " gave " + kvt::fuzz::printable(out.get()) + ", which does not read back");
  if (outlen > 3 * value.size())
    KVT_FUZZ_CHECK(back == value, what + " stopped early: " + kvt::fuzz::printable(out.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kvt::fuzz::TextInput in(data, size);
  size_t outlen = kvt::fuzz::number_in(in.line(), 64, 0, 4096);
  std::string value(in.rest());
  value = value.c_str();
  check(kvt::escape, "escape", "'\\", value, outlen);
  check(kvt::escape_path_component, "escape_path_component", "'\\/.", value, outlen);
  return 0;
}
