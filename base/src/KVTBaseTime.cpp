// Local time as text: the current time, a given time, or the current time
// moved by an offset, through one formatter.
#include "KVTBaseTime.h"

#include <cstdint>
#include <ctime>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

int FormatLocal(time_t when, char *out, int size, const char *fmt)
{
    if (out == nullptr || size <= 0 || fmt == nullptr) {
        return 0;
    }
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) {
        out[0] = '\0';
        return 0;
    }
    const size_t n = strftime(out, static_cast<size_t>(size), fmt, &local);
    if (n == 0) {
        out[0] = '\0';
    }
    return static_cast<int>(n);
}

// The offset is added in 64 bits, so no day count can wrap it.
int FormatFromNow(char *out, int size, const char *fmt, std::int64_t offset)
{
    return FormatLocal(static_cast<time_t>(time(nullptr) + offset), out, size, fmt);
}

} // namespace

int KVTBaseTimeGetCurTimeFmt(char *out, int size, const char *fmt) noexcept
{
    return FormatFromNow(out, size, fmt, 0);
}

time_t KVTBaseTimeGetCurSecond(void) noexcept
{
    return time(nullptr);
}

int KVTBaseTimeGetSecTimeFmt(time_t seconds, char *out, int size, const char *fmt) noexcept
{
    return FormatLocal(seconds, out, size, fmt);
}

int KVTBaseTimeGetCurTimeFmtPlus(char *out, int size, const char *fmt, int seconds) noexcept
{
    return FormatFromNow(out, size, fmt, seconds);
}

int KVTBaseTimeGetCurTimeFmtMinus(char *out, int size, const char *fmt, int seconds) noexcept
{
    return FormatFromNow(out, size, fmt, -static_cast<std::int64_t>(seconds));
}

int KVTBaseTimeGetDaysLaterFmt(char *out, int size, const char *fmt, int days) noexcept
{
    return FormatFromNow(out, size, fmt, static_cast<std::int64_t>(days) * kSecondsPerDay);
}
