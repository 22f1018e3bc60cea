/* Assorted calls of the AAA server's library. */
#ifndef AAAD_MISC_H
#define AAAD_MISC_H

#include <stddef.h>
#include <stdint.h>

#include "aaad_request.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Memory released with free; NULL when none is left. */
void *rad_malloc(size_t size);
/* Non-zero when the request's user is the named watchdog probe user. */
int check_user(REQUEST *request, const char *probe_user);
/* strlcpy: answers strlen(src). */
size_t KVTRadSlibStrLCpyFunc(char *dst, const char *src, size_t size);
/* Text of the last failure of a KVTRadSlib call. */
const char *KVTRadSlibLogStrError(void);
/* Decodes hexadecimal pairs until a non-hex character or max bytes. */
size_t KVTRadSlibMiscHexToBin(const char *hex, uint8_t *bin, size_t max);
/* Locks len bytes of the file, waiting for the lock. */
int KVTRadSlibMiscLockFd(int fd, int len);
/* 32-bit random number. */
uint32_t KVTRadSlibRadiusRandFunc(void);

#ifdef __cplusplus
}
#endif

#endif
