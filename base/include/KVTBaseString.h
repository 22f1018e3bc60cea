/*
 * Text utilities over caller-owned buffers. Functions that take a count n work
 * on the first n bytes and do not stop at a zero byte inside them unless their
 * comment says so; the caller guarantees that n bytes are there. Character
 * classes are those of <ctype.h> in the process's locale.
 */
#ifndef KVT_BASE_STRING_H
#define KVT_BASE_STRING_H

#include <stdio.h>

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* ---- character-class tests: 1 yes, 0 no; they change nothing ---- */

/* 1 when each of the first n bytes is a decimal digit (also for n <= 0). */
KVT_BASE_API int KVTBaseStringIsDigit(const char *text, int n) KVT_BASE_NOEXCEPT;
/* 1 when each of the first n bytes is a hexadecimal digit (also for n <= 0). */
KVT_BASE_API int KVTBaseStringIsHex(const char *text, int n) KVT_BASE_NOEXCEPT;
/* 1 when the first n bytes are digits with at most one '.' (also for n <= 0). */
KVT_BASE_API int KVTBaseStringIsFloat(const char *text, int n) KVT_BASE_NOEXCEPT;
/* 1 for a letter followed by letters, digits and '_'; 0 for empty or null. */
KVT_BASE_API int KVTBaseStringIsIdentifier(const char *text) KVT_BASE_NOEXCEPT;
/* 1 when every byte is a letter, a digit or '_' (also for empty); 0 for null. */
KVT_BASE_API int KVTBaseStringIsPasswd(const char *text) KVT_BASE_NOEXCEPT;
/* 0 when each of the first n bytes is a letter, a digit, '.', '/' or the zero
 * byte (also for n <= 0); -1 otherwise. */
KVT_BASE_API int KVTBaseStringAllowedChars(const char *text, int n) KVT_BASE_NOEXCEPT;

/* ---- number parsing over n bytes; they change nothing ---- */

/* Leading decimal digits of the first n bytes, wrapping in 32 bits; 0 for
 * n <= 0 or no digit. No sign or blank is taken. */
KVT_BASE_API int KVTBaseStringAToILen(const char *text, int n) KVT_BASE_NOEXCEPT;
/* The n bytes taken as hexadecimal digits without checks, wrapping; 0 for n <= 0. */
KVT_BASE_API int KVTBaseStringHToILen(const char *text, int n) KVT_BASE_NOEXCEPT;
/* strtol (base 10) of the first n bytes; -1 for n above 99, 0 for n <= 0. */
KVT_BASE_API long KVTBaseStringAToLLen(const char *text, int n) KVT_BASE_NOEXCEPT;
/* strtod of the first n bytes as float; -1.0 for n above 99, 0.0 for n <= 0. */
KVT_BASE_API float KVTBaseStringAToFLen(const char *text, int n) KVT_BASE_NOEXCEPT;
/* strtod of the first n bytes; -1.0 for n above 99, 0.0 for n <= 0. */
KVT_BASE_API double KVTBaseStringAToDLen(const char *text, int n) KVT_BASE_NOEXCEPT;

/* ---- length and copy to a stop byte ---- */

/* Position of the first byte equal to stop among the first n, else n; 0 for n <= 0. */
KVT_BASE_API int KVTBaseStringLenToCh(const char *text, int n, int stop) KVT_BASE_NOEXCEPT;
/* Copies up to the stop byte or n bytes into out (n + 1 bytes) and terminates.
 * Returns the count copied; 0 and an empty out for n <= 0. */
KVT_BASE_API int KVTBaseStringCpyToCh(char *out, const char *text, int n, int stop) KVT_BASE_NOEXCEPT;
/* Position of the first tab, newline, blank or zero byte among the first n, else n. */
KVT_BASE_API int KVTBaseStringLenToSp(const char *text, int n) KVT_BASE_NOEXCEPT;
/* Copies up to a tab, newline, blank or zero byte, at most n bytes, into out
 * (n + 1 bytes) and terminates. Returns the count; 0 for n <= 0. */
KVT_BASE_API int KVTBaseStringCpyToSp(char *out, const char *text, int n) KVT_BASE_NOEXCEPT;
/* Length of text bounded by n (position of the first zero byte, else n). */
KVT_BASE_API int KVTBaseStringLenSafe(const char *text, int n) KVT_BASE_NOEXCEPT;

/* ---- trimming ---- */

/* Copies the first n bytes less leading blanks and tabs and trailing blanks,
 * tabs and newlines into out (n + 1 bytes), terminated. Returns its length. */
KVT_BASE_API int KVTBaseStringAdjCpy(char *out, const char *text, int n) KVT_BASE_NOEXCEPT;
/* As KVTBaseStringAdjCpy, leaving out every blank and tab inside too. */
KVT_BASE_API int KVTBaseStringCptCpy(char *out, const char *text, int n) KVT_BASE_NOEXCEPT;
/* Removes every blank, tab, newline, vertical tab, form feed and carriage
 * return in place; a null or empty text is left alone. */
KVT_BASE_API void KVTBaseStringRmSpace(char *text) KVT_BASE_NOEXCEPT;
/* n less the blanks and tabs ending the first n bytes; n <= 0 unchanged. */
KVT_BASE_API int KVTBaseStringLenBack(const char *text, int n) KVT_BASE_NOEXCEPT;
/* n less the blanks, tabs and newlines ending the first n bytes; n <= 0 unchanged. */
KVT_BASE_API int KVTBaseStringLenRmtSpToLen(const char *text, int n) KVT_BASE_NOEXCEPT;
/* The same length m, with a terminator written at m. Returns m; writes
 * nothing for n < 0. */
KVT_BASE_API int KVTBaseStringRmtSpToLen(char *text, int n) KVT_BASE_NOEXCEPT;
/* Cuts trailing blanks, tabs and newlines off text. Returns the new length. */
KVT_BASE_API int KVTBaseStringRmtSp(char *text) KVT_BASE_NOEXCEPT;
/* The same as KVTBaseStringRmtSp. */
KVT_BASE_API int KVTBaseStringRmTailSpace(char *text) KVT_BASE_NOEXCEPT;
/* Cuts one trailing newline. Returns the new length (0 for empty or null). */
KVT_BASE_API int KVTBaseStringRmNln(char *text) KVT_BASE_NOEXCEPT;

/* ---- case ---- */

/* Every lower-case letter of text to upper case, in place. */
KVT_BASE_API void KVTBaseStringToUpper(char *text) KVT_BASE_NOEXCEPT;
/* Every upper-case letter of text to lower case, in place. */
KVT_BASE_API void KVTBaseStringToLower(char *text) KVT_BASE_NOEXCEPT;
/* Upper-cases in place until a byte equal to stop (kept) or n bytes. */
KVT_BASE_API void KVTBaseStringToUpperToCh(char *text, int n, int stop) KVT_BASE_NOEXCEPT;
/* Lower-cases in place until a byte equal to stop (kept) or n bytes. */
KVT_BASE_API void KVTBaseStringToLowerToCh(char *text, int n, int stop) KVT_BASE_NOEXCEPT;
/* Copies n bytes lowered into out (n + 1 bytes) and terminates. Returns the
 * position of the terminator (out itself for n <= 0). */
KVT_BASE_API char *KVTBaseStringCopyLowercase(char *out, const char *text, int n) KVT_BASE_NOEXCEPT;
/* 0 when upper holds the upper-case form of each of the first n bytes of
 * text; -1 at the first mismatch. */
KVT_BASE_API int KVTBaseStringToUpperMatch(const char *upper, const char *text, int n) KVT_BASE_NOEXCEPT;

/* ---- comparing: -1 for a null text, a text shorter than n or n < 0 ---- */

/* Compares n bytes (by upper-case forms when fold); the first difference gives
 * a's byte minus b's, unfolded, as signed chars; 0 when equal. */
KVT_BASE_API int KVTBaseStringCmp(int fold, const char *a, const char *b, int n) KVT_BASE_NOEXCEPT;
/* As KVTBaseStringCmp, passing over blanks of a without taking a byte of b. */
KVT_BASE_API int KVTBaseStringCmpSkipSp(int fold, const char *a, const char *b, int n) KVT_BASE_NOEXCEPT;
/* As KVTBaseStringCmp; without fold, 0 right after a position where both hold a blank. */
KVT_BASE_API int KVTBaseStringCmpToSp(int fold, const char *a, const char *b, int n) KVT_BASE_NOEXCEPT;

/* ---- moving stretches inside a buffer; no terminator unless said ---- */

/* Copies n bytes from offset from to offset to (overlap safe). Returns 0. */
KVT_BASE_API int KVTBaseStringCopySeg(char *buf, int from, int to, int n) KVT_BASE_NOEXCEPT;
/* As KVTBaseStringCopySeg, then blanks the old bytes the new stretch does not cover. Returns 0. */
KVT_BASE_API int KVTBaseStringMoveSeg(char *buf, int from, int to, int n) KVT_BASE_NOEXCEPT;
/* Moves the first length bytes left by n, the last n becoming blanks. Returns length. */
KVT_BASE_API int KVTBaseStringShlLen(char *buf, int length, int n) KVT_BASE_NOEXCEPT;
/* Moves the first length bytes right by n behind n blanks and terminates at
 * length + n (the buffer needs length + n + 1 bytes). Returns length + n. */
KVT_BASE_API int KVTBaseStringShrLen(char *buf, int length, int n) KVT_BASE_NOEXCEPT;
/* Removes the first n bytes of text. Returns the new length (0 when shorter). */
KVT_BASE_API int KVTBaseStringShl(char *text, int n) KVT_BASE_NOEXCEPT;
/* Puts n blanks in front of text (needs n more bytes). Returns the new length. */
KVT_BASE_API int KVTBaseStringShr(char *text, int n) KVT_BASE_NOEXCEPT;

/* ---- diagnostic printing ---- */

/* Prints "[n][" + the bytes (others as "<%02x>") + "]\n" to stream, or to
 * /dev/console when stream is null. Returns the last print's result, or the
 * console's close result; -1 when the console cannot be opened. */
KVT_BASE_API int KVTBaseStringPrintString(FILE *stream, const char *text, int n) KVT_BASE_NOEXCEPT;
/* As KVTBaseStringPrintString with every byte as "%02x" separated by ','. */
KVT_BASE_API int KVTBaseStringPrintBinString(FILE *stream, const unsigned char *bytes, int n) KVT_BASE_NOEXCEPT;
/* Prints like KVTBaseStringPrintString into a new file at path, other bytes as
 * "\%03o" of the signed byte. Returns fclose's result; 0 when path cannot be opened. */
KVT_BASE_API int KVTBaseStringDevPrintString(const char *path, const char *text, int n) KVT_BASE_NOEXCEPT;

/* ---- hexadecimal and BCD ---- */

/* Two lower-case hex digits per byte into out (2n + 1 bytes), terminated.
 * Returns 2n; 0 and an empty out for n <= 0. */
KVT_BASE_API int KVTBaseStringHexaToStr(char *out, const unsigned char *bytes, int n) KVT_BASE_NOEXCEPT;
/* The same conversion with the arguments in this order. */
KVT_BASE_API void KVTBaseStringBinToHexa(const unsigned char *bytes, char *out, int n) KVT_BASE_NOEXCEPT;
/* Pairs of hex digits (either case) into at most n bytes, stopping at the
 * first pair that is not two hex digits. Returns the bytes written. */
KVT_BASE_API int KVTBaseStringHexaStrToHexa(unsigned char *out, const char *hex, int n) KVT_BASE_NOEXCEPT;
/* Converts lower-case hex text into out (size bytes). Returns its length / 2;
 * -1 for an odd length, more than size bytes or another byte (out unchanged). */
KVT_BASE_API int KVTBaseStringHexaToBin(const char *hex, unsigned char *out, int size) KVT_BASE_NOEXCEPT;
/* Packs leading decimal digits two per byte (0xF fills a last half) into the
 * size bytes of out, which are first set to 0xFF. Returns the digits packed. */
KVT_BASE_API int KVTBaseStringStrToBcd(unsigned char *out, const char *digits, int size) KVT_BASE_NOEXCEPT;
/* Unpacks size BCD bytes as digits into out (2 * size bytes) up to a 0xF
 * half, unterminated. Returns the digits written (0 for size <= 0). */
KVT_BASE_API int KVTBaseStringBcdToMtr(char *out, const unsigned char *bcd, int size) KVT_BASE_NOEXCEPT;
/* KVTBaseStringBcdToMtr and a terminator (out needs 2 * size + 1 bytes). */
KVT_BASE_API int KVTBaseStringBcdToStr(char *out, const unsigned char *bcd, int size) KVT_BASE_NOEXCEPT;

/* ---- bounded copy and duplication ---- */

/* Copies src into dst of size bytes: at most size - 1 bytes, always terminated
 * (nothing written for size < 1; null src gives an empty text). Returns dst. */
KVT_BASE_API char *KVTBaseStringNCpy(char *dst, const char *src, int size) KVT_BASE_NOEXCEPT;
/* Copies src up to a blank, its end, max bytes or size - 1 bytes and
 * terminates. Returns the terminator's position; dst with an empty text for
 * size <= 1, max <= 0 or a leading blank; null (empty text) for an empty src. */
KVT_BASE_API char *KVTBaseStringSafeCopy(char *dst, const char *src, int size, int max) KVT_BASE_NOEXCEPT;
/* A malloc'ed copy of text (release with free). Returns null, with a log line,
 * for a null text or when memory is short. */
KVT_BASE_API char *KVTBaseStringSafeDup(const char *text) KVT_BASE_NOEXCEPT;

/* ---- text builders ---- */

/* Copies the first n bytes, writing replacement in place of every byte equal
 * to ch, and terminates. Returns the output length. */
KVT_BASE_API int KVTBaseStringSetStr(char *out, const char *text, int n, int ch,
                                     const char *replacement) KVT_BASE_NOEXCEPT;
/* Copies the first n bytes with a backslash before every single quote into
 * out (2n + 1 bytes), terminated. Returns the output length. */
KVT_BASE_API int KVTBaseStringStrToSqlType(char *out, const char *text, int n) KVT_BASE_NOEXCEPT;
/* 1 when an item of the comma-separated list begins with word; 0 otherwise
 * and for a null list or word. */
KVT_BASE_API int KVTBaseStringMatchStr(const char *list, const char *word) KVT_BASE_NOEXCEPT;

/* ---- secrets and shell words ---- */

/* Writes one '*' per character of secret into out (size bytes), at most
 * size - 1, terminated; null secret gives an empty text. Returns out. This is
 * how every password, OTP, key, seed or shared secret appears in a log line. */
KVT_BASE_API char *KVTBaseStringMask(char *out, const char *secret, int size) KVT_BASE_NOEXCEPT;
/* Writes text as one single-quoted shell word into out (size bytes), each
 * quote inside as '\''. Returns its length; -1 for a null text or when it does
 * not fit (out then holds an empty text when size >= 1). */
KVT_BASE_API int KVTBaseStringShellQuote(char *out, const char *text, int size) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
