// Waiting between passes and the periodic alarm.
#include <sys/select.h>
#include <sys/time.h>

#include "KVTBaseMisc.h"

// select with no descriptors only waits. It returns 0 when the time passes, or -1 when a signal
// cuts the wait short.
int KVTBaseMiscSleep(int seconds, int microseconds) noexcept
{
    struct timeval wait {seconds, microseconds};
    return select(0, nullptr, nullptr, nullptr, &wait);
}

// The first expiry and the repeat use the same interval, so SIGALRM arrives every period. Zero for
// both stops the timer.
int KVTBaseMiscSetTimer(int seconds, int microseconds) noexcept
{
    const struct timeval every {seconds, microseconds};
    const struct itimerval timer {every, every};
    return setitimer(ITIMER_REAL, &timer, nullptr);
}
