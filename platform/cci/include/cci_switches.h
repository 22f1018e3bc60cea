/*
 * Test switches of the CUBRID CCI stand-in (libcascci).
 *
 * A program started by a test is armed through the environment, read once,
 * at the first call that consults the switches:
 *   KVT_CCI_FAIL=call:code:count[,...]   as cci_switch_fail
 */
#ifndef KVT_STANDIN_CCI_SWITCHES_H
#define KVT_STANDIN_CCI_SWITCHES_H

#ifdef __cplusplus
extern "C" {
#endif

#define CCI_SWITCH_FAIL_ENV "KVT_CCI_FAIL"

/* The next count calls of call ("connect", "version", "charset", "prepare", "execute",
 * "cursor", "fetch", "commit") fail with code and do nothing else. CAS_ER_COMMUNICATION and
 * CAS_ER_CONNECTION_CLOSED also drop the connection: its later calls answer
 * CAS_ER_COMMUNICATION. CCI_ER_LOGIN on "connect" is a refused login. A count of 0 disarms
 * the call. */
void cci_switch_fail(const char *call, int code, int count);

/* Disarms everything, what the environment armed included. */
void cci_switch_reset(void);

#ifdef __cplusplus
}
#endif

#endif
