/*
 * Bit maps: bit position p lies in byte p / 8 under the mask 128 >> (p % 8),
 * most significant bit first. KVTBaseBitInit fills the mask table and must run
 * before any other bit operation and before the memory groups are used.
 */
#ifndef KVT_BASE_BIT_H
#define KVT_BASE_BIT_H

#include <stdio.h>

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Fills the mask table. Returns 0. */
KVT_BASE_API int KVTBaseBitInit(void) KVT_BASE_NOEXCEPT;

/* Sets len bytes of buf to 0. Returns 0; a len of 0 or less changes nothing. */
KVT_BASE_API int KVTBaseBitInitBit(void *buf, int len) KVT_BASE_NOEXCEPT;

/* Answers 1 when bit pos is set, else 0. Reads one byte; changes nothing. */
KVT_BASE_API int KVTBaseBitGetBitOnPosition(const unsigned char *map, int pos) KVT_BASE_NOEXCEPT;

/* Sets bit pos when value is not 0, clears it otherwise. Returns 0. */
KVT_BASE_API int KVTBaseBitSetBitOnPosition(unsigned char *map, int pos, int value) KVT_BASE_NOEXCEPT;

/* Position of the first bit equal to value (1 for any non-zero value) within
 * nbytes bytes. Returns -1 when there is none or nbytes is not positive. */
KVT_BASE_API int KVTBaseBitGetBitPosition(const unsigned char *map, int nbytes, int value) KVT_BASE_NOEXCEPT;

/* Mirrors the first nbits bits in place. Returns 0. */
KVT_BASE_API int KVTBaseBitReversBitStream(unsigned char *map, int nbits) KVT_BASE_NOEXCEPT;

/* Inverts the first nbits bits in place. Returns 0. */
KVT_BASE_API int KVTBaseBitReversBits(unsigned char *map, int nbits) KVT_BASE_NOEXCEPT;

/* Bit i of out = bit i of map AND bit k of key for i below nbits, k cycling
 * through keybits bits (bit 0 only for keybits of 1 or less). Returns 0; other
 * bits of out are untouched. */
KVT_BASE_API int KVTBaseBitAndBitOperation(const unsigned char *map, int nbits, const unsigned char *key,
                                           int keybits, unsigned char *out) KVT_BASE_NOEXCEPT;

/* As KVTBaseBitAndBitOperation with OR. Returns 0. */
KVT_BASE_API int KVTBaseBitOrBitOperation(const unsigned char *map, int nbits, const unsigned char *key,
                                          int keybits, unsigned char *out) KVT_BASE_NOEXCEPT;

/* As KVTBaseBitAndBitOperation with exclusive or. Returns 0. */
KVT_BASE_API int KVTBaseBitNorBitOperation(const unsigned char *map, int nbits, const unsigned char *key,
                                           int keybits, unsigned char *out) KVT_BASE_NOEXCEPT;

/* out[i] = data[i] AND key[k] for i below len, k cycling through keylen bytes
 * (key[0] only for keylen of 1 or less). Returns 0. */
KVT_BASE_API int KVTBaseBitAndByteOperation(const unsigned char *data, int len, const unsigned char *key,
                                            int keylen, unsigned char *out) KVT_BASE_NOEXCEPT;

/* As KVTBaseBitAndByteOperation with OR. Returns 0. */
KVT_BASE_API int KVTBaseBitOrByteOperation(const unsigned char *data, int len, const unsigned char *key,
                                           int keylen, unsigned char *out) KVT_BASE_NOEXCEPT;

/* As KVTBaseBitAndByteOperation with exclusive or. Returns 0. */
KVT_BASE_API int KVTBaseBitNorByteOperation(const unsigned char *data, int len, const unsigned char *key,
                                            int keylen, unsigned char *out) KVT_BASE_NOEXCEPT;

/* Reverses the order of the first n bytes in place. Returns 0. */
KVT_BASE_API int KVTBaseBitReversBytes(unsigned char *buf, int n) KVT_BASE_NOEXCEPT;

/* Writes the first nbits bits as digits 0 and 1, then a newline. Returns 0;
 * -1 for a null stream or a failed write. */
KVT_BASE_API int KVTBaseBitPrintStream(FILE *out, const unsigned char *map, int nbits) KVT_BASE_NOEXCEPT;

/* Writes the 8 * nbytes bits of nbytes bytes the same way. Returns 0; -1 for a
 * null stream or a failed write. */
KVT_BASE_API int KVTBaseBitPrintBit(FILE *out, const unsigned char *map, int nbytes) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
