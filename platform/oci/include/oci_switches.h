/*
 * Test switches of the Oracle client stand-in (libclntsh).
 *
 * A program started by a test is armed through the environment, read once,
 * at the first call that consults the switches:
 *   KVT_OCI_FAIL=call:code:count[,...]   as oci_switch_fail
 *   KVT_OCI_SLOW_SECONDS=n               as oci_switch_slow
 */
#ifndef KVT_STANDIN_OCI_SWITCHES_H
#define KVT_STANDIN_OCI_SWITCHES_H

#ifdef __cplusplus
extern "C" {
#endif

#define OCI_SWITCH_FAIL_ENV "KVT_OCI_FAIL"
#define OCI_SWITCH_SLOW_ENV "KVT_OCI_SLOW_SECONDS"

/* The next count calls of call ("env", "logon", "execute", "fetch") answer ORA-code:
 *  - 3113, 3114, 3135: the connection is lost; the session answers ORA-03114 from then on;
 *  - 1406, 24347: warnings; the call does its work and answers OCI_SUCCESS_WITH_INFO;
 *  - any other code (1017 a refused logon): the call fails with OCI_ERROR and does nothing.
 * A count of 0 disarms the call. */
void oci_switch_fail(const char *call, int code, int count);

/* Every statement execution takes seconds longer (0: none) unless OCIBreak breaks it. */
void oci_switch_slow(int seconds);

/* Disarms everything, what the environment armed included. */
void oci_switch_reset(void);

#ifdef __cplusplus
}
#endif

#endif
