/*
 * AES in ECB mode with PKCS#7 padding and no IV, as the encrypted
 * configuration files use it. out needs room for inlen + 16 bytes.
 */
#ifndef KVT_BASE_AES_H
#define KVT_BASE_AES_H

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Encrypts inlen bytes of in with the first 16 bytes of key into out.
 * Returns the bytes written (inlen rounded up to the next multiple of 16, one
 * more block when already one); -1 with a log line on failure or a negative
 * inlen, out's content then undefined. */
KVT_BASE_API int KVTBaseAes128Encrypt(unsigned char *out, const unsigned char *in, int inlen,
                                      const unsigned char *key) KVT_BASE_NOEXCEPT;

/* Decrypts inlen bytes of in with the first 16 bytes of key into out.
 * Returns the bytes written (fewer than inlen); -1 with a log line when the
 * key is wrong or the text damaged (bad padding), out's content undefined. */
KVT_BASE_API int KVTBaseAes128Decrypt(unsigned char *out, const unsigned char *in, int inlen,
                                      const unsigned char *key) KVT_BASE_NOEXCEPT;

/* As KVTBaseAes128Encrypt with the first 32 bytes of key (AES-256). */
KVT_BASE_API int KVTBaseAes256Encrypt(unsigned char *out, const unsigned char *in, int inlen,
                                      const unsigned char *key) KVT_BASE_NOEXCEPT;

/* As KVTBaseAes128Decrypt with the first 32 bytes of key (AES-256). */
KVT_BASE_API int KVTBaseAes256Decrypt(unsigned char *out, const unsigned char *in, int inlen,
                                      const unsigned char *key) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
