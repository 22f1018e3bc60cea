// A count taken from a benchmark's command line or environment: a whole
// decimal number, at least `least`; anything else ends the run with a line
// naming what was wrong, rather than a count nobody asked for.
#ifndef KVT_BENCH_ARGS_H
#define KVT_BENCH_ARGS_H

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvt::bench {

inline int CountArgument(const char *text, int least, const char *what)
{
    int value = 0;
    const char *end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || at != end || value < least) {
        std::fprintf(stderr, "%s must be a whole number of at least %d, not \"%s\"\n", what, least, text);
        std::exit(2);
    }
    return value;
}

} // namespace kvt::bench

#endif
