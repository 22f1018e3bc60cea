/* Expansion of texts against a request. */
#ifndef AAAD_XLAT_H
#define AAAD_XLAT_H

#include <stddef.h>

#include "aaad_request.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the escaped form of in into out (size outlen, terminated); answers
 * the characters written. */
typedef size_t (*RADIUS_ESCAPE_STRING)(char *out, size_t outlen, const char *in);

/* A registered expansion: called for "%{name:fmt}" with fmt unexpanded. */
typedef size_t (*RAD_XLAT_FUNC)(void *instance, REQUEST *request, char *fmt, char *out, size_t outlen,
                                RADIUS_ESCAPE_STRING func);

/* Expands fmt: "%{Attr}", "%{list:Attr}", "%{A:-B}" (B when A is empty,
 * nested), "%{name:text}" for registered expansions, "%%" and the one-letter
 * expansions. Each attribute value passes through func when it is not NULL.
 * Answers the length written, 0 on failure (out is then empty). */
size_t radius_xlat(char *out, size_t outlen, const char *fmt, REQUEST *request, RADIUS_ESCAPE_STRING func);
int xlat_register(const char *name, RAD_XLAT_FUNC func, void *instance);
void xlat_unregister(const char *name, RAD_XLAT_FUNC func, void *instance);

#ifdef __cplusplus
}
#endif

#endif
