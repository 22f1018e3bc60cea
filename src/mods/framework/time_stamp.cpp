#include "time_stamp.h"

#include <charconv>

namespace kvt {
namespace {

// Writes value as two decimal digits (a field of a date, 0 to 99).
char *put_two(char *out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

// Writes the year as strftime's "%Y" does: its digits, unpadded.
char *put_year(char *out, long year) {
  if (year >= 1000 && year <= 9999)
    return put_two(put_two(out, static_cast<int>(year / 100)), static_cast<int>(year % 100));
  return std::to_chars(out, out + 24, year).ptr;
}

// Local time of when (the zero record when it cannot be converted). A login asks for the same second more than once, and
// a busy server for many logins in one second, so this thread keeps its
// last two answers: the same second has the same local time as long as the
// time zone stays as it is, and a server does not change its time zone
// while it runs (glibc's localtime_r reads it once).
// The answer is the thread's own and holds until its next call.
const struct tm &local_time(time_t when) {
  struct Kept {
    bool set;
    time_t when;
    struct tm tm;
  };
  struct Times {
    Kept kept[2];
    unsigned older;
  };
  thread_local Times t_times = {};
  Times &times = t_times;  // one look-up of the thread's storage
  for (const Kept &k : times.kept)
    if (k.set && k.when == when) return k.tm;
  Kept &k = times.kept[times.older];
  times.older ^= 1;
  k.set = false;
  // A time localtime_r cannot convert reads as the zero record.
  if (!localtime_r(&when, &k.tm)) k.tm = tm{};
  k.when = when;
  k.set = true;
  return k.tm;
}

}  // namespace

std::string time_stamp(time_t when) {
  const struct tm &tm = local_time(when);
  char text[32];
  char *end = put_year(text, tm.tm_year + 1900L);
  for (int field : {tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec}) end = put_two(end, field);
  return std::string(text, end);
}

std::string month_of(time_t when) {
  const struct tm &tm = local_time(when);
  char text[2];
  return std::string(text, put_two(text, tm.tm_mon + 1));
}

}  // namespace kvt
