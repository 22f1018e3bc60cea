/*
 * Service helpers: waiting and the interval timer, pid files and the process
 * test, detaching from the terminal, switching user and group, small text
 * services (MAC address, certificate name match, URL coding), the used share
 * of a file system and the mail command. Their effects are process-wide, so
 * a daemon calls them from its one thread before any other thread exists.
 */
#ifndef KVT_BASE_MISC_H
#define KVT_BASE_MISC_H

#include <sys/types.h>

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Used percentage (0-100, rounded half up) of the file system holding path,
 * counting blocks reserved for root as neither used nor available. Returns -1
 * when statfs fails (logged) or the file system reports no blocks. */
KVT_BASE_API int KVTBaseMiscUsageForFileSystem(const char *path) KVT_BASE_NOEXCEPT;

/* Writes text to the mail file, then runs "<command> '<subject>' '<mail file>'"
 * through the shell and waits. Returns the shell's wait status; -1 when the
 * mail file cannot be written, the line does not fit or the shell cannot run. */
KVT_BASE_API int KVTBaseMiscSendEmail(const char *command, const char *subject, const char *text) KVT_BASE_NOEXCEPT;

/* Waits seconds and microseconds (select without descriptors). Returns 0
 * when the whole time passed; -1 when a signal ended it early or the time is
 * invalid (negative). */
KVT_BASE_API int KVTBaseMiscSleep(int seconds, int microseconds) KVT_BASE_NOEXCEPT;

/* Arms the real-time interval timer (SIGALRM) with first expiry and period
 * both set to the time; 0 and 0 disarm it. Returns 0; -1 when the time is
 * refused (the timer is then unchanged). */
KVT_BASE_API int KVTBaseMiscSetTimer(int seconds, int microseconds) KVT_BASE_NOEXCEPT;

/* Reads the pid on the first line of the pid file. Returns it (0 for an empty
 * first line); -1 when the file cannot be read or is empty (logged) or the
 * line holds a byte other than a digit before its newline. */
KVT_BASE_API int KVTBaseMiscGetPidFromFile(const char *path) KVT_BASE_NOEXCEPT;

/* Writes pid and a newline as the pid file's whole content. Returns 0; -1
 * (logged) when the file cannot be opened or written. */
KVT_BASE_API int KVTBaseMiscPutPidToFile(const char *path, int pid) KVT_BASE_NOEXCEPT;

/* 1 when a process with that id exists, also one this process may not
 * signal (another user's); 0 when none does and for ids of 0 or below. */
KVT_BASE_API int KVTBaseMiscExistProcess(int pid) KVT_BASE_NOEXCEPT;

/* Points standard input, output and error at /dev/null. Returns 0; -1
 * (logged) when /dev/null cannot be opened, the streams then unchanged. */
KVT_BASE_API int KVTBaseMiscStdToNull(void) KVT_BASE_NOEXCEPT;

/* Gives up the controlling terminal, forks and starts a new session in the
 * child. Returns 0 in the child (the caller ends with status 0); -1 in the
 * caller when the fork fails (logged; the terminal may be given up). */
KVT_BASE_API int KVTBaseMiscDaemonize(void) KVT_BASE_NOEXCEPT;

/* KVTBaseMiscDaemonize, then in the child: SIGTERM and SIGPIPE ignored, the
 * file-creation mask 022 (nothing created is writable by others), standard
 * streams on /dev/null. Returns 0 in the child; -1 on failure. */
KVT_BASE_API int KVTBaseMiscDoDaemonize(void) KVT_BASE_NOEXCEPT;

/* Switches to the group (when named; else *gid gets the real group id) and
 * the user (when named; *uid gets its id) with its supplementary groups.
 * Returns 0; on any failure logs and ends the process with status 1. */
KVT_BASE_API int KVTBaseMiscSwitchUsers(const char *group, gid_t *gid, const char *user, uid_t *uid) KVT_BASE_NOEXCEPT;

/* Switches to the group, the user's supplementary groups and the user.
 * Returns 0; -1 (logged) at the first failing step, earlier steps kept. */
KVT_BASE_API int KVTBaseMiscSwitchUserGroup(const char *user, const char *group) KVT_BASE_NOEXCEPT;

/* Writes the first 12 characters of the first length bytes of in, less '-',
 * '.', ':' and blanks, lowered, into out (13 bytes), terminated. Nothing is
 * written for a null argument; an empty text for length <= 0. */
KVT_BASE_API void KVTBaseMiscCleanMacAddr(char *out, const char *in, int length) KVT_BASE_NOEXCEPT;

/* 0 when every component value of the distinguished name ('/C=XX/O=Org/CN=x')
 * occurs in text, ignoring case; -1 otherwise, for an empty or null argument
 * and for a component value longer than 127 characters. */
KVT_BASE_API int KVTBaseMiscCheckCertIssuer(const char *name, const char *text) KVT_BASE_NOEXCEPT;

/* Copies in to out with each '%' and two characters replaced by that byte
 * ('+' stays; a '%' without two characters after it is copied as it is),
 * terminated; out needs strlen(in) + 1 bytes. Returns the bytes written. */
KVT_BASE_API int KVTBaseMiscUrlDecode(const char *in, char *out) KVT_BASE_NOEXCEPT;

/* Copies in to out with every byte other than letters, digits, '-', '.' and
 * '_' written as "%XX", terminated; out needs 3 * strlen(in) + 1 bytes.
 * Returns the characters written. */
KVT_BASE_API int KVTBaseMiscUrlEncode(const char *in, char *out) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
