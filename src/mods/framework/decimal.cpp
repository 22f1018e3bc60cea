#include "decimal.h"

#include <climits>
#include <cstdlib>

namespace kvt {

int decimal_int(const char *text) noexcept {
  if (!text) return 0;
  long long v = strtoll(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int count_up(int n) noexcept { return n < INT_MAX ? n + 1 : n; }

}  // namespace kvt
