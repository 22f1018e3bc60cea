// AES-128 and AES-256 in ECB mode with PKCS#7 padding through OpenSSL's EVP
// interface, one cipher context per call. Failure lines carry OpenSSL's
// error text only, never the key.
#include <openssl/err.h>
#include <openssl/evp.h>

#include "KVTBaseAes.h"
#include "KVTBaseErrLog.h"

namespace {

// The steps of one direction, with the names its failure lines use.
struct Direction {
    int encrypt;  // 1 encrypt, 0 decrypt (EVP_CipherInit_ex's enc)
    const char *init;
    const char *update;
    const char *final;
};

constexpr Direction kEncrypt{1, "EVP_EncryptInit()", "EVP_EncryptUpdate()", "EVP_EncryptFinal()"};
constexpr Direction kDecrypt{0, "EVP_DecryptInit()", "EVP_DecryptUpdate()", "EVP_DecryptFinal()"};

// Reports the oldest queued OpenSSL error, cut to fit 256 bytes, then clears the queue so a later
// failure does not report a stale one; it always returns -1, so callers can return it directly.
int LogCipherError(const char *step)
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s - %s", step, text);
    return -1;
}

int Run(const EVP_CIPHER *cipher, const Direction &d, unsigned char *out, const unsigned char *in, int inlen,
        const unsigned char *key)
{
    // Empty input with a null in is allowed; null out or key, a negative length, or null in with
    // bytes to read is refused before any context exists.
    if (out == nullptr || key == nullptr || inlen < 0 || (in == nullptr && inlen > 0)) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s - %s", d.init, "invalid argument");
        return -1;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        return LogCipherError(d.init);
    }
    int result = -1;
    int updated = 0;
    int finished = 0;
    // Passed instead of a null in when inlen is 0, so the update step always gets a pointer.
    static const unsigned char kNothing[1] = {0};
    // ECB takes no IV; the key length is set by the cipher, 16 bytes for AES-128 and 32 for
    // AES-256.
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, d.encrypt) != 1) {
        LogCipherError(d.init);
    } else if (EVP_CipherUpdate(ctx, out, &updated, in != nullptr ? in : kNothing, inlen) != 1) {
        LogCipherError(d.update);
    } else if (EVP_CipherFinal_ex(ctx, out + updated, &finished) != 1) {
        LogCipherError(d.final);
    } else {
        // Encrypting 20 bytes gives updated 16 and finished 16 (the padded last block), so 32; out
        // needs inlen plus one 16-byte block.
        result = updated + finished;
    }
    // Freed on every path once created, whichever step failed.
    EVP_CIPHER_CTX_free(ctx);
    return result;
}

} // namespace

int KVTBaseAes128Encrypt(unsigned char *out, const unsigned char *in, int inlen, const unsigned char *key) noexcept
{
    return Run(EVP_aes_128_ecb(), kEncrypt, out, in, inlen, key);
}

int KVTBaseAes128Decrypt(unsigned char *out, const unsigned char *in, int inlen, const unsigned char *key) noexcept
{
    return Run(EVP_aes_128_ecb(), kDecrypt, out, in, inlen, key);
}

int KVTBaseAes256Encrypt(unsigned char *out, const unsigned char *in, int inlen, const unsigned char *key) noexcept
{
    return Run(EVP_aes_256_ecb(), kEncrypt, out, in, inlen, key);
}

int KVTBaseAes256Decrypt(unsigned char *out, const unsigned char *in, int inlen, const unsigned char *key) noexcept
{
    return Run(EVP_aes_256_ecb(), kDecrypt, out, in, inlen, key);
}
