// The figures a benchmark prints for repeated measurements: the median, and
// the median with the lowest and highest, since one figure from a shared
// machine proves nothing.
#ifndef KVT_BENCH_STATS_H
#define KVT_BENCH_STATS_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kvt::bench {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median [lowest..highest]", each number written with format (one double).
inline std::string Spread(const std::vector<double> &v, const char *format = "%.2f")
{
    const auto text = [format](double x) {
        char out[32];
        std::snprintf(out, sizeof out, format, x);
        return std::string(out);
    };
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return text(Median(v)) + " [" + text(*low) + ".." + text(*high) + "]";
}

} // namespace kvt::bench

#endif
