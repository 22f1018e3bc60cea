// Time: formatted local times, date texts, calendar checks, month names.
// Every test pins TZ to Asia/Seoul (no daylight saving, UTC+9).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "BaseTestSupport.h"
#include "KVTBaseTime.h"

namespace {

// Pins the zone in each test's setup so that local-time expectations are fixed.
class Time : public ::testing::Test {
protected:
    void SetUp() override { kvt::test::PinTimeZone(); }
};

// Local-time text of a given second, the reference against which library results are compared.
std::string Format(time_t when, const char *fmt)
{
    char buf[64];
    struct tm tm {};
    strftime(buf, sizeof buf, fmt, localtime_r(&when, &tm));
    return buf;
}

// The text of now + offset, allowing for a second boundary during the call.
template <typename Call>
void ExpectNowPlus(Call call, long offset)
{
    // Both bracketing seconds are tried because the call may cross a second boundary.
    char out[32];
    const time_t before = time(nullptr);
    ASSERT_EQ(call(out), 14);
    const time_t after = time(nullptr);
    const std::string got = out;
    EXPECT_TRUE(got == Format(before + offset, "%Y%m%d%H%M%S") || got == Format(after + offset, "%Y%m%d%H%M%S"))
        << got << " offset " << offset;
}

TEST_F(Time, CurrentSecond)
{
    const time_t before = time(nullptr);
    // The result must lie between two reads of the clock taken around the call.
    const time_t now = KVTBaseTimeGetCurSecond();
    EXPECT_GE(now, before);
    EXPECT_LE(now, time(nullptr));
}

TEST_F(Time, FormatsAGivenTime)
{
    char out[64];
    // 2024-01-01 00:00:00 KST is 2023-12-31 15:00:00 UTC.
    EXPECT_EQ(KVTBaseTimeGetSecTimeFmt(1704034800, out, sizeof out, "%Y%m%d%H%M%S"), 14);
    EXPECT_STREQ(out, "20240101000000");
    // Second 0 is 09:00 on 1 January 1970 at UTC+9, and the text is 3+1+3+1+2+1+8+1+3+1+4 = 28
    // characters.
    EXPECT_EQ(KVTBaseTimeGetSecTimeFmt(0, out, sizeof out, "%a %b %d %H:%M:%S %Z %Y"), 28);
    EXPECT_STREQ(out, "Thu Jan 01 09:00:00 KST 1970");
}

TEST_F(Time, OffsetsFromNow)
{
    // Plus and Minus take seconds and DaysLater takes days, so 3 days is 259,200 seconds and 30000
    // days is 2,592,000,000, past 2,147,483,647, which is why the expected offsets use long
    // operands.
    ExpectNowPlus([](char *out) { return KVTBaseTimeGetCurTimeFmtPlus(out, 32, "%Y%m%d%H%M%S", 3600); }, 3600);
    ExpectNowPlus([](char *out) { return KVTBaseTimeGetCurTimeFmtMinus(out, 32, "%Y%m%d%H%M%S", 90); }, -90);
    ExpectNowPlus([](char *out) { return KVTBaseTimeGetDaysLaterFmt(out, 32, "%Y%m%d%H%M%S", 3); }, 3 * 86400L);
    ExpectNowPlus([](char *out) { return KVTBaseTimeGetDaysLaterFmt(out, 32, "%Y%m%d%H%M%S", -2); }, -2 * 86400L);
    // Beyond 24,855 days the day count no longer fits 32 bits as seconds.
    ExpectNowPlus([](char *out) { return KVTBaseTimeGetDaysLaterFmt(out, 32, "%Y%m%d%H%M%S", 30000); },
                  30000L * 86400L);
}

TEST_F(Time, FormattingNeverOverrunsTheBuffer)
{
    char out[16];
    memset(out, 'Z', sizeof out);
    // Size 8 is too small for 14 digits and the NUL, so 0 comes back with an empty string and
    // index 8 stays untouched.
    EXPECT_EQ(KVTBaseTimeGetSecTimeFmt(0, out, 8, "%Y%m%d%H%M%S"), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[8], 'Z');
    EXPECT_EQ(KVTBaseTimeGetCurTimeFmtPlus(out, 4, "%Y%m%d", 0), 0);
    // A null buffer or a null format also gives 0.
    EXPECT_EQ(KVTBaseTimeGetCurTimeFmtMinus(nullptr, 4, "%Y", 0), 0);
    EXPECT_EQ(KVTBaseTimeGetDaysLaterFmt(out, 16, nullptr, 1), 0);
}

struct DateText {
    const char *text;
    const char *local;  // the same time formatted back; "" for -1
};

TEST_F(Time, ReadsDateTexts)
{
    // The digits are read as local time, so midnight on 1 January 2024 at UTC+9 is 1704034800.
    EXPECT_EQ(KVTBaseTimeGetSecFromTime("20240101000000"), 1704034800);
    // Out-of-range fields roll over as calendar arithmetic does, and a field with no leading digit
    // reads as 0: in "2024-1-1000000x" month and day are 0, so month 0 is December 2023 and its
    // day 0 is 30 November.
    const DateText cases[] = {
        {"20240229123456", "20240229123456"},
        {"20241301000000", "20250101000000"},  // month 13: January of the next year
        {"20240132000000", "20240201000000"},  // day 32 of January
        {"20230229000000", "20230301000000"},
        {"2024010100000099", "20240101000000"}, // only 14 positions are read
        {"2024-1-1000000x", "20231130000000"},  // fields are their leading digits
    };
    for (const DateText &c : cases) {
        const time_t t = KVTBaseTimeGetSecFromTime(c.text);
        EXPECT_EQ(Format(t, "%Y%m%d%H%M%S"), c.local) << c.text;
    }
    // Fewer than 14 characters, an empty text or null give -1.
    EXPECT_EQ(KVTBaseTimeGetSecFromTime("2024010100000"), -1);  // 13 characters
    EXPECT_EQ(KVTBaseTimeGetSecFromTime(""), -1);
    EXPECT_EQ(KVTBaseTimeGetSecFromTime(nullptr), -1);
}

struct MonthCase {
    int year;
    int month;
    int days;
};

TEST_F(Time, MonthLengthsFollowTheGregorianRule)
{
    // Leap years are those divisible by 4, except centuries not divisible by 400, so 1900 and 2100
    // are common and 2000 and 2400 are leap; a month outside 1 to 12 gives -1.
    const MonthCase cases[] = {
        {2024, 2, 29}, {2023, 2, 28}, {2000, 2, 29}, {1900, 2, 28}, {2100, 2, 28}, {2400, 2, 29},
        {1904, 2, 29}, {2023, 1, 31}, {2023, 4, 30}, {2023, 6, 30}, {2023, 9, 30}, {2023, 11, 30},
        {2023, 12, 31}, {2023, 7, 31}, {2023, 8, 31}, {2023, 0, -1}, {2023, 13, -1}, {2023, -1, -1},
    };
    for (const MonthCase &c : cases) {
        EXPECT_EQ(KVTBaseTimeGetDaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
    EXPECT_EQ(KVTBaseTimeGetDaysInYear(2024), 366);
    EXPECT_EQ(KVTBaseTimeGetDaysInYear(2023), 365);
    EXPECT_EQ(KVTBaseTimeGetDaysInYear(2000), 366);
    EXPECT_EQ(KVTBaseTimeGetDaysInYear(1900), 365);
    EXPECT_EQ(KVTBaseTimeGetDaysInYear(2100), 365);
}

struct DateCase {
    int year;
    int month;
    int day;
    int valid;
};

TEST_F(Time, ValidDates)
{
    // A date is valid, 1, only when the month is 1 to 12 and the day runs from 1 to that month's
    // length; otherwise the result is 0.
    const DateCase cases[] = {
        {2024, 2, 29, 1}, {2023, 2, 29, 0}, {2023, 4, 31, 0}, {2023, 13, 1, 0}, {2023, 1, 0, 0},
        {2023, 1, 31, 1}, {2023, 1, 32, 0}, {1900, 2, 29, 0}, {2000, 2, 29, 1}, {2023, 0, 10, 0},
        {2023, 12, -1, 0},
    };
    for (const DateCase &c : cases) {
        EXPECT_EQ(KVTBaseTimeIsValidDate(c.year, c.month, c.day), c.valid) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST_F(Time, CurrentFields)
{
    time_t before = 0;
    struct tm tm {};
    int fields[4];
    // Retry across an hour boundary so that all four come from one time.
    do {
        before = time(nullptr);
        fields[0] = KVTBaseTimeGetCurYear();
        fields[1] = KVTBaseTimeGetCurMonth();
        fields[2] = KVTBaseTimeGetCurDay();
        fields[3] = KVTBaseTimeGetCurHour();
    } while (Format(before, "%Y%m%d%H") != Format(time(nullptr), "%Y%m%d%H"));
    localtime_r(&before, &tm);
    EXPECT_EQ(fields[0], tm.tm_year + 1900);
    EXPECT_EQ(fields[1], tm.tm_mon + 1);
    EXPECT_EQ(fields[2], tm.tm_mday);
    EXPECT_EQ(fields[3], tm.tm_hour);
}

TEST_F(Time, MonthNames)
{
    // The first three characters must match exactly, case included, and anything after them is
    // ignored, so "Mar 5" gives 3, while "mar", a two-letter prefix, empty text and null give 0.
    const char *names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(KVTBaseTimeGetMonthStrFmt(names[i]), i + 1) << names[i];
    }
    EXPECT_EQ(KVTBaseTimeGetMonthStrFmt("Mar 5"), 3);
    EXPECT_EQ(KVTBaseTimeGetMonthStrFmt("mar"), 0);
    EXPECT_EQ(KVTBaseTimeGetMonthStrFmt("Ma"), 0);
    EXPECT_EQ(KVTBaseTimeGetMonthStrFmt(""), 0);
    EXPECT_EQ(KVTBaseTimeGetMonthStrFmt(nullptr), 0);
}

} // namespace
