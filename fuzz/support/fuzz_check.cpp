/*
 * Prints the failed condition, its place and the detail to stderr, then flushes before abort ends
 * the process.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace kvt::fuzz {

void check_failed(const char *condition, const char *file, int line, const std::string &detail) {
  fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", file, line, condition, detail.c_str());
  fflush(stderr);
  abort();
}

}  // namespace kvt::fuzz
