/* libzendra_otp: time-based OTPs of the software token (RFC 6238, HMAC-SHA-256).
 *
 * The key is the bytes up to its terminating NUL: either the token's secret
 * as text, or a decoded binary secret (which then ends at its first zero
 * byte). The clock is the system clock unless the environment variable
 * KVT_OTP_FAKE_TIME holds a decimal number of seconds since the epoch, which
 * then stands for "now" (read at every call, for tests). */
#ifndef ZENDRA_OTP_H
#define ZENDRA_OTP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Results of both calls. */
#define KVT_OTPAPI_OK 0
#define KVT_OTPAPI_ERR_ARGUMENT (-1) /* missing or empty key, bad length, period or time */
#define KVT_OTPAPI_ERR_CLOCK (-2)    /* KVT_OTPAPI_FAKE_TIME_ENV is set but not a number */

#define KVT_OTPAPI_FAKE_TIME_ENV "KVT_OTP_FAKE_TIME"
#define KVT_OTPAPI_STEP_SECONDS 60
#define KVT_OTPAPI_MAX_DIGITS 10

/* Writes the otp_length-digit code of the time step holding now + time_offset
 * seconds (60-second steps) into otp as text. otp_max_len is the number of
 * characters otp takes besides its terminating NUL (it holds otp_max_len + 1
 * bytes) and must be at least otp_length; otp_length is 1 to 10.
 * Returns KVT_OTPAPI_OK, or an error code with otp left unchanged. */
int KVT_OTPAPI_GenerateTOTP(const unsigned char *key, int otp_length, char *otp, int otp_max_len,
                            int time_offset);

/* Same as KVT_OTPAPI_GenerateTOTP with a step of period seconds (1 or more).
 * Returns KVT_OTPAPI_OK, or an error code with otp left unchanged. */
int KVT_OTPAPI_GenerateTOTP_With_ExpireTime(const unsigned char *key, int otp_length, char *otp,
                                            int otp_max_len, int time_offset, int period);

#ifdef __cplusplus
}
#endif

#endif
