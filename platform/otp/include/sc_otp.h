/* libsc_otp: hardware-token OTPs (RFC 6238) with a choice of hash.
 *
 * Algorithm numbers: 1 HMAC-SHA-1, 2 HMAC-SHA-256, 3 HMAC-SHA-512. Codes
 * have 1 to 10 digits. Times are seconds since the epoch; the step counter
 * of a time is (time - t0) / period, t0 being 0 where no argument names it. */
#ifndef SC_OTP_H
#define SC_OTP_H

#ifdef __cplusplus
extern "C" {
#endif

#define SC_OTP_ALG_SHA1 1
#define SC_OTP_ALG_SHA256 2
#define SC_OTP_ALG_SHA512 3
#define SC_OTP_MAX_KEY_BYTES 64 /* longest key HEX2BIN decodes */
#define SC_OTP_MAX_DIGITS 10

/* Decodes the hexadecimal text hex (upper or lower case, even length, at
 * most 2 x SC_OTP_MAX_KEY_BYTES characters) into bin.
 * Returns the number of bytes written (0 for an empty text), or -1 on a
 * missing argument, an odd length, a non-hex character or a text too long;
 * bin is then left unchanged. */
int HEX2BIN(const char *hex, unsigned char *bin);

/* Writes the otp_length-digit code of the step holding time (step counter
 * time / period) into otp as text; otp holds otp_length + 1 bytes.
 * Returns 0, or -1 on a bad argument or a time before 0, with otp unchanged. */
int generateTOTP(const unsigned char *key, int key_len, long long time, int period, int otp_length,
                 int algorithm, char *otp);

/* Checks otp against the codes of the steps counter + d for d = 0, +1, -1,
 * +2, -2, ... up to +-window, counter being (time - t0) / period; steps
 * before 0 are passed over. On the first match writes d (the token's drift
 * in periods) to *offset and returns 1.
 * Returns 0 when no step matches or an argument is bad; *offset is then
 * left unchanged. */
int verifyTOTP(const char *otp, const unsigned char *key, int key_len, long long time, int period,
               int otp_length, long long t0, int window, int algorithm, int *offset);

#ifdef __cplusplus
}
#endif

#endif
