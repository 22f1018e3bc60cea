// Property checks of the fuzz targets. A failed check prints what was
// expected, where, and a detail, then aborts: libFuzzer keeps the input as a
// crash, and a replay program ends, failing its test.
#ifndef KVT_FUZZ_CHECK_H
#define KVT_FUZZ_CHECK_H

#include <string>

namespace kvt::fuzz {

[[noreturn]] void check_failed(const char *condition, const char *file, int line, const std::string &detail);

}  // namespace kvt::fuzz

// Checks cond; detail (a std::string expression) is built only on failure.
#define KVT_FUZZ_CHECK(cond, detail)                                              \
  do {                                                                            \
    if (!(cond)) kvt::fuzz::check_failed(#cond, __FILE__, __LINE__, (detail));    \
  } while (0)

#endif
