/*
 * Time as text: local time formatted with strftime formats such as "%Y%m%d"
 * (dated log files) and "%Y%m%d%H%M%S" (time stamps).
 */
#ifndef KVT_BASE_TIME_H
#define KVT_BASE_TIME_H

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Formats the current local time into out (size bytes). Returns the number of
 * characters written; 0 when they do not fit (out then holds an empty text). */
KVT_BASE_API int KVTBaseTimeGetCurTimeFmt(char *out, int size, const char *fmt) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
