/*
 * Draws an OTP from the server's random words and maps each byte onto the symbol set of its kind.
 * The whole OTP is drawn again until every class the kind demands appears. When two neighbours are
 * equal, the later one steps back within its class, so no symbol repeats the one before it.
 */
#include "otp_generator.h"

#include <cstdlib>
#include <cstring>

#include "aaad.h"

namespace kvt {
namespace {

constexpr const char kSymbols[] =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "0123456789"
    "~!@#^&*()-_=+[{]}|.?";
constexpr const char kSpecials[] = "~!@#^&*()-_=+[{]}|.?";
constexpr const char kDigits[] = "0123456789";

enum SymbolClass { kLetter, kDigit, kSpecial };

SymbolClass class_of(char c) {
  if (c >= '0' && c <= '9') return kDigit;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return kLetter;
  return kSpecial;
}

// The symbol before c in its own class; the first of a class becomes the
// second, so the result always differs from c.
char previous_in_class(char c) {
  if (c >= '0' && c <= '9') return c == '0' ? '1' : static_cast<char>(c - 1);
  if (c >= 'a' && c <= 'z') return c == 'a' ? 'b' : static_cast<char>(c - 1);
  if (c >= 'A' && c <= 'Z') return c == 'A' ? 'B' : static_cast<char>(c - 1);
  const char *at = strchr(kSpecials, c);
  return at == kSpecials ? kSpecials[1] : at[-1];
}

// The size of the table prefix each kind draws from: 10 digits, the 62 letters and digits that
// begin kSymbols, or all 82 symbols.
int symbol_count(int kind) { return kind == 1 ? 10 : kind == 2 ? 62 : 82; }

char symbol(int kind, int value) { return kind == 1 ? kDigits[value] : kSymbols[value]; }

}  // namespace

int otp_kind(int otp_type) { return otp_type == 1 ? 1 : otp_type == 2 ? 2 : 3; }

size_t otp_min_length(int kind) { return kind == 1 ? 0 : kind == 2 ? 2 : 3; }

void otp_get_random(char *out, size_t length, int kind) {
  memset(out, 0, kOtpBufferSize);
  kind = otp_kind(kind);
  if (length >= kOtpBufferSize || length < otp_min_length(kind)) return;
  const int n = symbol_count(kind);
  for (;;) {
    unsigned char drawn[kOtpBufferSize];
    for (size_t i = 0; i < length;) {
      uint32_t word = KVTRadSlibRadiusRandFunc();
      size_t take = length - i < 4 ? length - i : 4;
      // Each random word gives up to four bytes, lowest byte first. A length of 6 takes four bytes
      // from the first word and two from the second.
      for (size_t k = 0; k < take; ++k) drawn[i + k] = static_cast<unsigned char>(word >> (8 * k));
      i += take;
    }
    int counts[3] = {0, 0, 0};
    for (size_t i = 0; i < length; ++i) {
      int b = static_cast<signed char>(drawn[i]);
      // The byte is read as signed, so 0xC8 is -56 and abs gives 56. For kind 2, 56 % 62 = 56
      // picks '4'.
      char c = symbol(kind, abs(b) % n);
      ++counts[class_of(c)];
      // The class was counted before this step, and the step keeps the class, so the count stays
      // right.
      if (i > 0 && c == out[i - 1]) c = previous_in_class(c);
      out[i] = c;
    }
    bool done = kind == 1 || (kind == 2 && counts[kLetter] && counts[kDigit]) ||
                (kind == 3 && counts[kLetter] && counts[kDigit] && counts[kSpecial]);
    if (done) break;
  }
  out[length] = '\0';
}

}  // namespace kvt
