/* The AAA server's log calls. */
#ifndef AAAD_LOG_H
#define AAAD_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  L_DBG = 1,
  L_AUTH = 2,
  L_INFO = 3,
  L_ERR = 4,
  L_CONS = 128
};

/* Non-zero while the server runs with debugging on; higher is louder. */
extern int debug_flag;

int KVTRadMlibLogLevelLogPrint(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Call only while debug_flag is non-zero. */
void KVTRadMlibLogDebugLogPrint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
