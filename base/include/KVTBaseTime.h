/*
 * Time: the current time, local times formatted with strftime formats such
 * as "%Y%m%d" (dated log files) and "%Y%m%d%H%M%S" (time stamps), date texts,
 * calendar checks (Gregorian rule) and month names.
 *
 * The formatting functions write into out (size bytes) and return the number
 * of characters written; 0 when they do not fit (out then holds an empty
 * text) or when out, size or fmt is unusable (out untouched).
 */
#ifndef KVT_BASE_TIME_H
#define KVT_BASE_TIME_H

#include <time.h>

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Formats the current local time into out (size bytes). Returns the number of
 * characters written; 0 when they do not fit (out then holds an empty text). */
KVT_BASE_API int KVTBaseTimeGetCurTimeFmt(char *out, int size, const char *fmt) KVT_BASE_NOEXCEPT;

/* The current time in seconds since the epoch. Never fails. */
KVT_BASE_API time_t KVTBaseTimeGetCurSecond(void) KVT_BASE_NOEXCEPT;

/* Formats the local time of seconds into out. Returns the characters written;
 * 0 when they do not fit (empty out) or the time cannot be converted. */
KVT_BASE_API int KVTBaseTimeGetSecTimeFmt(time_t seconds, char *out, int size, const char *fmt) KVT_BASE_NOEXCEPT;

/* Formats the local time seconds from now into out. Returns the characters
 * written; 0 when they do not fit (out then holds an empty text). */
KVT_BASE_API int KVTBaseTimeGetCurTimeFmtPlus(char *out, int size, const char *fmt, int seconds) KVT_BASE_NOEXCEPT;

/* Formats the local time seconds ago into out. Returns the characters
 * written; 0 when they do not fit (out then holds an empty text). */
KVT_BASE_API int KVTBaseTimeGetCurTimeFmtMinus(char *out, int size, const char *fmt, int seconds) KVT_BASE_NOEXCEPT;

/* Formats the local time days x 86,400 seconds from now into out. Returns the
 * characters written; 0 when they do not fit (out then holds an empty text). */
KVT_BASE_API int KVTBaseTimeGetDaysLaterFmt(char *out, int size, const char *fmt, int days) KVT_BASE_NOEXCEPT;

/* Reads 'YYYYMMDDhhmmss' (each field its leading digits) as a local time
 * without daylight saving; fields out of range are normalised as mktime does.
 * Returns the seconds; -1 for a null text, fewer than 14 characters or a
 * time that cannot be represented. */
KVT_BASE_API time_t KVTBaseTimeGetSecFromTime(const char *text) KVT_BASE_NOEXCEPT;

/* 1 when month is 1-12 and day lies within the month of that year, else 0. */
KVT_BASE_API int KVTBaseTimeIsValidDate(int year, int month, int day) KVT_BASE_NOEXCEPT;

/* 366 for a leap year (divisible by 4, century years only when divisible by
 * 400), else 365. Never fails. */
KVT_BASE_API int KVTBaseTimeGetDaysInYear(int year) KVT_BASE_NOEXCEPT;

/* Days in the month (28-31) of that year; -1 for a month outside 1-12. */
KVT_BASE_API int KVTBaseTimeGetDaysInMonth(int year, int month) KVT_BASE_NOEXCEPT;

/* The current local year, month (1-12), day (1-31) and hour (0-23); -1 when
 * the local time cannot be had. */
KVT_BASE_API int KVTBaseTimeGetCurYear(void) KVT_BASE_NOEXCEPT;
KVT_BASE_API int KVTBaseTimeGetCurMonth(void) KVT_BASE_NOEXCEPT;
KVT_BASE_API int KVTBaseTimeGetCurDay(void) KVT_BASE_NOEXCEPT;
KVT_BASE_API int KVTBaseTimeGetCurHour(void) KVT_BASE_NOEXCEPT;

/* 1-12 when the first three bytes of text are "Jan" ... "Dec" (case
 * matters), else 0 (also for a null text). */
KVT_BASE_API int KVTBaseTimeGetMonthStrFmt(const char *text) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
