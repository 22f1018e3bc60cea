#include "decimal.h"

#include <climits>
#include <cstdlib>

namespace kvt {

int decimal_int(const char *text) noexcept {
  if (!text) return 0;
  // Most texts are a few plain digits (a flag, a count): read them here;
  // anything else (blanks, a sign, more digits) goes to strtoll.
  int value = 0, digits = 0;
  for (; digits < 9 && text[digits] >= '0' && text[digits] <= '9'; ++digits) value = value * 10 + (text[digits] - '0');
  if (digits > 0 && !(text[digits] >= '0' && text[digits] <= '9')) return value;
  long long v = strtoll(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int count_up(int n) noexcept { return n < INT_MAX ? n + 1 : n; }

}  // namespace kvt
