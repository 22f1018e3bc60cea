/*
 * Linkage and visibility of the base library's interface.
 *
 * The library is built with hidden visibility: only declarations marked
 * KVT_BASE_API are exported from libkvtbase.so. Every exported function has C
 * linkage and is noexcept, and none lets a C++ exception out: one whose work
 * can throw stops the exception at its edge, logs "<function>: out of memory"
 * (or the exception's text) at error level and answers its failure value.
 */
#ifndef KVT_BASE_EXPORT_H
#define KVT_BASE_EXPORT_H

#define KVT_BASE_API __attribute__((visibility("default")))
#define KVT_BASE_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#define KVT_BASE_NORETURN __attribute__((noreturn))

#ifdef __cplusplus
#define KVT_BASE_BEGIN_DECLS extern "C" {
#define KVT_BASE_END_DECLS }
#define KVT_BASE_NOEXCEPT noexcept
#else
#define KVT_BASE_BEGIN_DECLS
#define KVT_BASE_END_DECLS
#define KVT_BASE_NOEXCEPT
#endif

#endif
