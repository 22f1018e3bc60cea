/*
 * Base64 (RFC 4648, section 4: "A"-"Z", "a"-"z", "0"-"9", "+", "/", pad "=").
 * The encoder can break its output into lines joined by CR LF; the decoder
 * skips line breaks and, on request, stops at blanks or at characters
 * outside the alphabet. Every function writes into a buffer the caller owns
 * and sizes; a call without a destination answers the size to provide.
 * Nothing is allocated and no terminating zero byte is written. All
 * functions may be called from any thread at once.
 */
#ifndef KVT_BASE_BASE64_H
#define KVT_BASE_BASE64_H

#include <stddef.h>

#include "KVTBaseExport.h"

/* Result codes; KVTBaseBase64GetErrorString names each. */
enum {
    B64_RC_OK = 0,
    B64_RC_INSUFFICIENT_BUFFER = 1,
    B64_RC_TRUNCATED_INPUT = 2, /* reported by no operation; kept for its text */
    B64_RC_DATA_ERROR = 3
};

/* Encoder flags: the low four bits choose the line length (values 4 to 15 are
 * refused); higher bits are ignored by the encoder. */
enum {
    B64_LINE_FROM_ARG = 0, /* the line-length argument: below 0 means 64, 0 no
                              breaks, above 0 a multiple of 4 (else refused) */
    B64_LINE_NONE = 1,
    B64_LINE_64 = 2,
    B64_LINE_76 = 3
};

/* Decoder flags, combinable. Carriage return and line feed are always skipped;
 * without these bits so is every other byte outside the alphabet. */
enum {
    B64_STOP_FOREIGN = 0x100, /* stop at a byte that is neither alphabet, '=' nor whitespace */
    B64_STOP_BLANK = 0x200    /* stop at a space, tab, backspace or vertical tab */
};

KVT_BASE_BEGIN_DECLS

/* Encodes src_len bytes without line breaks into dest (dest_size bytes).
 * Returns the characters written; with a null dest the characters needed;
 * 0 when dest is too small (dest untouched). */
KVT_BASE_API size_t KVTBaseBase64Encode(const void *src, size_t src_len, char *dest,
                                        size_t dest_size) KVT_BASE_NOEXCEPT;

/* As KVTBaseBase64Encode with the line length chosen by flags (and line_len
 * for B64_LINE_FROM_ARG). Stores B64_RC_OK, B64_RC_INSUFFICIENT_BUFFER (dest
 * too small) or B64_RC_DATA_ERROR (flags or line length refused) through rc
 * when given; answers 0 for the last two, dest untouched. */
KVT_BASE_API size_t KVTBaseBase64Encode2(const void *src, size_t src_len, char *dest, size_t dest_size,
                                         unsigned flags, int line_len, int *rc) KVT_BASE_NOEXCEPT;

/* Decodes src_len characters into dest, skipping every byte outside the
 * alphabet. Returns the bytes written; with a null dest the upper bound
 * 3 * ceil(src_len / 4); 0 when dest is smaller than that bound (untouched)
 * or src is empty. Decoding ends after the first group that holds a pad. */
KVT_BASE_API size_t KVTBaseBase64Decode(const char *src, size_t src_len, void *dest,
                                        size_t dest_size) KVT_BASE_NOEXCEPT;

/* As KVTBaseBase64Decode with the decoder flags. Stores B64_RC_OK or
 * B64_RC_INSUFFICIENT_BUFFER through rc and null through bad_char when given;
 * a stop answers 0 with B64_RC_DATA_ERROR and the offending character's
 * address (dest then holds the groups decoded before it). */
KVT_BASE_API size_t KVTBaseBase64Decode2(const char *src, size_t src_len, void *dest, size_t dest_size,
                                         unsigned flags, const char **bad_char, int *rc) KVT_BASE_NOEXCEPT;

/* The text of a result code; the empty text for any other value. */
KVT_BASE_API const char *KVTBaseBase64GetErrorString(int code) KVT_BASE_NOEXCEPT;

/* The length in bytes of that text; 0 for any other value. */
KVT_BASE_API size_t KVTBaseBase64GetErrorStringLength(int code) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
