// Local time as text.
#include "KVTBaseTime.h"

#include <ctime>

int KVTBaseTimeGetCurTimeFmt(char *out, int size, const char *fmt) noexcept
{
    if (out == nullptr || size <= 0 || fmt == nullptr) {
        return 0;
    }
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) {
        out[0] = '\0';
        return 0;
    }
    const size_t n = strftime(out, static_cast<size_t>(size), fmt, &local);
    if (n == 0) {
        out[0] = '\0';
    }
    return static_cast<int>(n);
}
