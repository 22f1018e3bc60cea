/*
 * Korean text between EUC-KR and UTF-8. EUC-KR is read with every two-byte
 * code of code page 949 (which contains KS X 1001); undecodable input becomes
 * U+FFFD. UTF-8 is written back as ASCII and the 2,350 Hangul syllables of
 * KS X 1001; every other character, and every byte that does not start a
 * well-formed UTF-8 sequence, becomes '?'. Results come from tracked memory
 * (KVTBaseMemoryMalloc), so calls run in one thread at a time with the
 * library's other allocating functions.
 */
#ifndef KVT_BASE_E2U_H
#define KVT_BASE_E2U_H

#include <stddef.h>
#include <stdint.h>

#include "KVTBaseExport.h"

/* A counted text. */
typedef struct KVTBaseE2UText {
    unsigned char *text;
    size_t length;  /* bytes, a terminating zero byte not counted */
} KVT_BASE_E2U_TEXT;

/* A two-byte code table: the code point of lead byte l and trail byte t is
 * table[(l - firstLead) * numTrails + (t - firstTrail)]. */
typedef struct KVTBaseE2UParam {
    uint8_t firstLead;
    uint8_t firstTrail;
    uint8_t numLeads;
    uint8_t numTrails;
    const uint16_t *table;
} KVT_BASE_E2U_PARAM;

KVT_BASE_BEGIN_DECLS

/* The code page 949 table (ksc_param): leads 0x81-0xFD, trails 0x41-0xFE. */
KVT_BASE_API extern const KVT_BASE_E2U_PARAM KVTBaseE2UKscParam;

/* Converts in's EUC-KR bytes with param's table into a new tracked buffer of
 * exactly the UTF-8 length plus a zero byte; out receives it and the length.
 * When memory is short (or in, out or param is null) out gets null and 0. */
KVT_BASE_API void KVTBaseE2UEuckrToUtf8(const KVT_BASE_E2U_TEXT *in, KVT_BASE_E2U_TEXT *out,
                                        const KVT_BASE_E2U_PARAM *param) KVT_BASE_NOEXCEPT;

/* Converts in's UTF-8 bytes into a new zeroed tracked buffer of in's length
 * plus one, which *out receives, holding the EUC-KR text and a zero byte; in
 * is moved over the input (its text to the end, its length to 0). When
 * memory is short *out gets null and in is left unchanged. */
KVT_BASE_API void KVTBaseE2UUtf8ToEuckr(KVT_BASE_E2U_TEXT *in, unsigned char **out) KVT_BASE_NOEXCEPT;

/* Converts the zero-terminated EUC-KR src into dest, which has room for three
 * times src's length plus one. Returns 0, also for a null src (dest then
 * untouched); -1 for a null dest or when memory is short (dest then holds
 * the empty text). */
KVT_BASE_API int KVTBaseE2UEuc2Utf(char *dest, const char *src) KVT_BASE_NOEXCEPT;

/* Converts the zero-terminated UTF-8 src into dest, which has room for src's
 * length plus one. Returns 0, also for a null src (dest then untouched); -1
 * for a null dest or when memory is short (dest then holds the empty text). */
KVT_BASE_API int KVTBaseE2UUtf2Euc(char *dest, const char *src) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
