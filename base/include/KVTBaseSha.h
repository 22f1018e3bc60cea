/*
 * SHA-1 and SHA-256 (FIPS 180-4) over caller-owned contexts, and whole-file
 * digests as lower-case hexadecimal text. The contexts are plain records that
 * point nowhere; different contexts may be used from different threads at
 * once. The file functions allocate and log, so they run in one thread at a
 * time with the library's other allocating functions.
 */
#ifndef KVT_BASE_SHA_H
#define KVT_BASE_SHA_H

#include <stdint.h>

#include "KVTBaseExport.h"

#define KVT_BASE_SHA1_DIGEST_SIZE 20
#define KVT_BASE_SHA256_DIGEST_SIZE 32
#define KVT_BASE_SHA_BLOCK_SIZE 64

typedef struct KVTBaseSha1Ctx {
    uint32_t state[5];                          /* H0 to H4 */
    uint32_t count[2];                          /* message bits: low word, then high word */
    unsigned char buffer[KVT_BASE_SHA_BLOCK_SIZE]; /* bytes of the unfinished block */
} KVT_BASE_SHA1_CTX;

typedef struct KVTBaseSha256Ctx {
    unsigned char digest[KVT_BASE_SHA256_DIGEST_SIZE]; /* written by KVTBaseSha256Final */
    uint32_t block[16];           /* arriving bytes OR-ed in big-endian; zero between blocks */
    uint32_t state[8];            /* H0 to H7 */
    unsigned char bitCount[8];    /* message bits, most significant byte first */
} KVT_BASE_SHA256_CTX;

KVT_BASE_BEGIN_DECLS

/* Starts a SHA-1 message: standard initial state, bit count 0. Cannot fail. */
KVT_BASE_API void KVTBaseSha1Init(KVT_BASE_SHA1_CTX *context) KVT_BASE_NOEXCEPT;

/* Hashes length more bytes (whole blocks straight from bytes). Cannot fail. */
KVT_BASE_API void KVTBaseSha1Update(KVT_BASE_SHA1_CTX *context, const unsigned char *bytes,
                                    uint32_t length) KVT_BASE_NOEXCEPT;

/* Pads, writes the 20-byte digest, then sets every byte of the context to 0.
 * Cannot fail. Note the order: digest first. */
KVT_BASE_API void KVTBaseSha1Final(unsigned char digest[KVT_BASE_SHA1_DIGEST_SIZE],
                                   KVT_BASE_SHA1_CTX *context) KVT_BASE_NOEXCEPT;

/* One SHA-1 compression of the 64-byte block into the context's state; the
 * block is read as big-endian words and left unchanged. Cannot fail. */
KVT_BASE_API void KVTBaseSha1Transform(KVT_BASE_SHA1_CTX *context,
                                       const unsigned char block[KVT_BASE_SHA_BLOCK_SIZE]) KVT_BASE_NOEXCEPT;

/* Starts a SHA-256 message: block and bit count 0, standard initial state;
 * the digest field is left as it was. Cannot fail. */
KVT_BASE_API void KVTBaseSha256Init(KVT_BASE_SHA256_CTX *context) KVT_BASE_NOEXCEPT;

/* Hashes length more bytes. Cannot fail. */
KVT_BASE_API void KVTBaseSha256Update(KVT_BASE_SHA256_CTX *context, const unsigned char *bytes,
                                      uint32_t length) KVT_BASE_NOEXCEPT;

/* Hashes length last bytes (bytes may be null when length is 0), pads and
 * writes the 32-byte digest into context->digest. The context is not
 * cleared. Cannot fail. */
KVT_BASE_API void KVTBaseSha256Final(KVT_BASE_SHA256_CTX *context, const unsigned char *bytes,
                                     uint32_t length) KVT_BASE_NOEXCEPT;

/* Writes the SHA-1 of the file at path into text as 40 lower-case hexadecimal
 * characters and a zero byte; the file is read in pieces, so any size is
 * taken. Returns 0; -1 with a log line for a null text or path or a size
 * below 41 (text untouched), a file that is missing, unreadable, or changes
 * size while read (text then all zero bytes). */
KVT_BASE_API int KVTBaseCheckFileSha1(char *text, int textSize, const char *path) KVT_BASE_NOEXCEPT;

/* The same with SHA-256: 64 characters and a zero byte, size at least 65. */
KVT_BASE_API int KVTBaseCheckFileSha256(char *text, int textSize, const char *path) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
