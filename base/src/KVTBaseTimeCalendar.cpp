// Calendar facts: date texts, month lengths by the Gregorian rule, the
// current date's fields and month names.
#include <cstring>
#include <ctime>

#include "KVTBaseString.h"
#include "KVTBaseTime.h"

namespace {

// Positions of 'YYYYMMDDhhmmss'.
struct DateField {
    int offset;
    int width;
};
// Offsets and widths into the 14-byte date text, e.g. the month at offset 4 for 2 bytes.
constexpr DateField kYear{0, 4}, kMonth{4, 2}, kDay{6, 2}, kHour{8, 2}, kMinute{10, 2}, kSecond{12, 2};
constexpr size_t kDateTextLength = 14;

int Read(const char *text, DateField field)
{
    // AToILen stops at the first non-digit, so a field holding a letter reads only its leading
    // digits.
    return KVTBaseStringAToILen(text + field.offset, field.width);
}

bool IsLeapYear(int year)
{
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of months 1-12 in a common year.
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr const char *kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One field of the current local time plus bias; -1 when the local time
// cannot be had.
int NowField(int tm::*field, int bias)
{
    const time_t now = time(nullptr);
    struct tm local {};
    // tm_year counts from 1900 and tm_mon from 0, hence the biases the callers pass.
    return localtime_r(&now, &local) != nullptr ? local.*field + bias : -1;
}

} // namespace

time_t KVTBaseTimeGetSecFromTime(const char *text) noexcept
{
    // Needs 14 bytes before any terminator; shorter text gives -1.
    if (text == nullptr || strnlen(text, kDateTextLength) < kDateTextLength) {
        return -1;
    }
    struct tm local {};
    local.tm_year = Read(text, kYear) - 1900;
    local.tm_mon = Read(text, kMonth) - 1;
    local.tm_mday = Read(text, kDay);
    local.tm_hour = Read(text, kHour);
    local.tm_min = Read(text, kMinute);
    local.tm_sec = Read(text, kSecond);
    // Taken as standard time; mktime normalizes out-of-range fields, e.g. month 13 rolls into
    // January of the next year, and returns -1 when the time cannot be represented.
    local.tm_isdst = 0;
    return mktime(&local);
}

int KVTBaseTimeGetDaysInYear(int year) noexcept
{
    return IsLeapYear(year) ? 366 : 365;
}

int KVTBaseTimeGetDaysInMonth(int year, int month) noexcept
{
    if (month < 1 || month > 12) {
        // -1 for a month outside 1 to 12, which IsValidDate turns into 0.
        return -1;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDaysInMonth[month - 1];
}

int KVTBaseTimeIsValidDate(int year, int month, int day) noexcept
{
    const int days = KVTBaseTimeGetDaysInMonth(year, month);
    return days > 0 && day >= 1 && day <= days ? 1 : 0;
}

int KVTBaseTimeGetCurYear(void) noexcept
{
    return NowField(&tm::tm_year, 1900);
}

int KVTBaseTimeGetCurMonth(void) noexcept
{
    return NowField(&tm::tm_mon, 1);
}

int KVTBaseTimeGetCurDay(void) noexcept
{
    return NowField(&tm::tm_mday, 0);
}

int KVTBaseTimeGetCurHour(void) noexcept
{
    return NowField(&tm::tm_hour, 0);
}

int KVTBaseTimeGetMonthStrFmt(const char *text) noexcept
{
    if (text == nullptr) {
        return 0;
    }
    for (int i = 0; i < 12; ++i) {
        // Case-sensitive over the first three bytes, so "January" gives 1 and "jan" gives 0, the
        // result when nothing matches.
        if (strncmp(text, kMonthNames[i], 3) == 0) {
            return i + 1;
        }
    }
    return 0;
}
