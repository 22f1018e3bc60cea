/* Binding of a module's configuration section to its settings record. */
#ifndef AAAD_CONF_H
#define AAAD_CONF_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conf_section CONF_SECTION;

/* Row kinds of a settings table. */
enum {
  PW_TYPE_CONF_INTEGER = 1,
  PW_TYPE_STRING_PTR = 100,
  PW_TYPE_BOOLEAN = 101
};

typedef struct conf_parser {
  const char *name;
  int type;
  size_t offset;
  void *data;
  const char *dflt;
} CONF_PARSER;

/* Binds the section's pairs to base + offset of each row until the row whose
 * name is NULL; a missing pair takes the row's default. Strings are owned
 * copies (free them with free). Negative on a bad value. */
int KVTRadMlibConfFileSectionParse(CONF_SECTION *cs, void *base, const CONF_PARSER *table);
/* The section's name, and its instance name or NULL. */
const char *KVTRadMlibConfFileSectionName1(const CONF_SECTION *cs);
const char *KVTRadMlibConfFileSectionName2(const CONF_SECTION *cs);

#ifdef __cplusplus
}
#endif

#endif
