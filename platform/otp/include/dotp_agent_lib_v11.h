/* libdotp_agent_lib_v11: the OTP server's agent calls.
 *
 * Token checks answer through their return value and a JSON object written
 * into the caller's result buffer of DOTP_RESULT_SIZE bytes, every member a
 * text: "code" (the result as a decimal), "msg", "time" (local time of the
 * check, "%Y%m%d%H%M%S"), "offset" (the token's drift in seconds),
 * "authCnt" (accepted checks of the token) and "failCnt" (refused checks
 * since the last accepted one).
 *
 * The tokens come from the text file named by the environment variable
 * DOTP_TOKEN_FILE_ENV, read at every call: one token a line,
 *     serial  hex-key  period  digits  algorithm  drift  [result]
 * separated by blanks; blank lines and lines starting with '#' are skipped.
 * algorithm is 1 SHA-1, 2 SHA-256, 3 SHA-512; drift is how many seconds the
 * token's clock runs ahead of the server (negative: behind): the code of
 * time + drift is accepted, give or take one period, and drift is what the
 * "offset" member reports. A non-zero result makes every check of that
 * token answer that code, whatever the OTP.
 *
 * Agent time: the check's time broken down as UTC and read back as local
 * time (mktime of gmtime); the agent turns it back into the real time. */
#ifndef DOTP_AGENT_LIB_V11_H
#define DOTP_AGENT_LIB_V11_H

#ifdef __cplusplus
extern "C" {
#endif

#define DOTP_RESULT_SIZE 256
#define DOTP_TOKEN_FILE_ENV "KVT_OTP_AGENT_TOKENS"

/* Results of the token checks the agent gives by itself (a token line can
 * force any other value). */
#define DOTP_OK 0
#define DOTP_ERR_UNREACHABLE (-1)  /* no token file named, or it cannot be read */
#define DOTP_ERR_REQUEST (-2)      /* missing argument, or a malformed token file */
#define DOTP_ERR_MISMATCH 6000     /* wrong OTP */
#define DOTP_ERR_UNKNOWN_TOKEN 6020 /* serial not in the token file */

/* Results of dotpHealth_v11. */
#define DOTP_HEALTH_OK 0
#define DOTP_HEALTH_UNREACHABLE (-1) /* bad address or port, refused, or no connection in time */
#define DOTP_HEALTH_SEND_FAILED 1    /* connected, but the request could not be sent */
#define DOTP_HEALTH_BAD_ANSWER 2     /* no answer in time, connection closed, or not "OK" */

/* Checks otp for the token serial at agent_time and writes the JSON result
 * (at most DOTP_RESULT_SIZE bytes with its NUL) into result.
 * Returns DOTP_OK when valid, else the refusal code; with a NULL result it
 * returns DOTP_ERR_REQUEST and writes nothing. */
int dotpAuth_v11(const char *serial, const char *otp, long long agent_time, char *result);

/* Re-synchronises the token serial on otp: the same check and result as
 * dotpAuth_v11. reserved must be NULL (anything else is DOTP_ERR_REQUEST).
 * Returns DOTP_OK when valid, else the refusal code (nothing written when
 * result is NULL). */
int dotpAdjust_v11(const char *serial, const char *otp, const char *reserved, long long agent_time,
                   char *result);

/* Asks the OTP server at ip (IPv4 text or host name) and TCP port whether it
 * is healthy: sends "HEALTH\n" and expects "OK\n", all within timeout seconds.
 * Returns DOTP_HEALTH_OK, or one of the DOTP_HEALTH_ failures above (bad
 * arguments, timeout below 1 included, answer DOTP_HEALTH_UNREACHABLE). */
int dotpHealth_v11(const char *ip, int port, int timeout);

#ifdef __cplusplus
}
#endif

#endif
