/* The stand-in AAA server's own interface: what a host program and the tests
 * use to read configuration, build requests, load modules and watch the log.
 * The modules never call these. */
#ifndef AAAD_HOST_H
#define AAAD_HOST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "aaad.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- configuration sections ---- */

/* Reads a file of sections ("name [name2] { key = value ... }"); NULL with
 * the reason in err on a syntax error or an unreadable file. */
CONF_SECTION *aaad_conf_read(const char *path, char *err, size_t errlen);
/* The same for a text held in memory. */
CONF_SECTION *aaad_conf_parse(const char *text, char *err, size_t errlen);
CONF_SECTION *aaad_conf_section_new(const char *name1, const char *name2);
/* Adds a pair (a later pair of the same key does not replace the first). */
void aaad_conf_set(CONF_SECTION *cs, const char *key, const char *value);
/* Adds child as a subsection of cs, which takes ownership. */
void aaad_conf_add_section(CONF_SECTION *cs, CONF_SECTION *child);
/* First subsection named name1 (and name2 unless it is NULL), or NULL. */
CONF_SECTION *aaad_conf_subsection(const CONF_SECTION *cs, const char *name1, const char *name2);
/* Subsections in order: pass NULL for the first. */
CONF_SECTION *aaad_conf_next_subsection(const CONF_SECTION *cs, const CONF_SECTION *prev);
/* Key of the section's pair at index (its value in *value), or NULL past
 * the last pair. */
const char *aaad_conf_pair_at(const CONF_SECTION *cs, size_t index, const char **value);
/* Value of the first pair of the key, or NULL. */
const char *aaad_conf_get(const CONF_SECTION *cs, const char *key);
void aaad_conf_free(CONF_SECTION *cs);

/* ---- main settings ---- */

/* Binds the "main" and "messages" subsections of root (either may be
 * missing: defaults apply). Negative on a bad value. */
int aaad_main_config_load(const CONF_SECTION *root);
void aaad_main_config_free(void);

/* ---- expansions ---- */

/* Non-zero while an expansion of that name is registered. */
int aaad_xlat_is_registered(const char *name);

/* ---- log ---- */

typedef void (*aaad_log_hook_t)(int level, const char *line, void *ctx);
/* Every log line, debug lines included, also goes to the hook. */
void aaad_log_set_hook(aaad_log_hook_t hook, void *ctx);
/* Where printed lines go (NULL: nowhere); stderr by default. Debug lines
 * are printed only while debug_flag is non-zero. */
void aaad_log_set_stream(FILE *stream);

/* ---- random numbers ---- */

/* Makes KVTRadSlibRadiusRandFunc answer these words in order, then random
 * numbers again; n 0 ends a script at once. */
void aaad_rand_script(const uint32_t *words, size_t n);
/* Words of the script not yet answered. */
size_t aaad_rand_script_remaining(void);

/* ---- requests ---- */

enum { AAAD_LIST_REQUEST = 0, AAAD_LIST_REPLY = 1, AAAD_LIST_CONTROL = 2 };

/* A new Access-Request from 127.0.0.1 with an empty reply; NULL when no
 * memory is left. */
REQUEST *aaad_request_new(void);
/* Adds an attribute to one of the request's lists; User-Name and
 * User-Password also become the request's username and password. Negative
 * with the reason in KVTRadSlibLogStrError() for an unknown attribute. */
int aaad_request_add(REQUEST *request, int list, const char *name, const char *value);
/* Sets the packet's source address (IPv4 or IPv6 text); negative if bad. */
int aaad_request_set_source(REQUEST *request, const char *address);
/* Text value of the first attribute of that number in the list, or NULL. */
const char *aaad_request_value(const REQUEST *request, int list, int attr);
void aaad_request_free(REQUEST *request);

/* ---- modules ---- */

typedef struct aaad_module aaad_module;

/* Starts module loading; dir is searched first for modules and drivers. */
int aaad_modules_init(const char *dir);
/* Loads "<name>-5.2" and reads its record "<name>", checking the magic;
 * NULL with the reason in err. */
aaad_module *aaad_module_load(const char *name, char *err, size_t errlen);
const module_t *aaad_module_record(const aaad_module *module);
/* Address of an exported symbol of the module, or NULL. */
void *aaad_module_symbol(const aaad_module *module, const char *name);
/* Calls the module's stage method; a stage without one answers NOOP. */
int aaad_module_call(const aaad_module *module, void *instance, int stage, REQUEST *request);
/* Forgets the record; the module stays loaded, as the server keeps it. */
void aaad_module_unload(aaad_module *module);

/* ---- the server's handling of one request ---- */

/* One loaded and instantiated module. */
typedef struct aaad_loaded {
  const aaad_module *module;
  void *instance;
} aaad_loaded;

/* The server's user lookup: fills find_user, the user fields and the
 * control item Cleartext-Password from the subsection of users named by
 * the request's User-Name (users may be NULL). */
void aaad_lookup_user(const CONF_SECTION *users, REQUEST *request);

/* Runs a request through the modules as the server does: PRE_AUTH of each,
 * then AUTH of those that have one when Auth-Type is "OTP", or the server's
 * own password check when no Auth-Type is set, then POST_AUTH of each.
 * A stage that answers FAIL, INVALID, REJECT or USERLOCK ends the request
 * there with Access-Reject: no later stage runs, the server never checks
 * the password itself after such an answer, and a failing POST_AUTH turns
 * an accept into a reject. Answers the last module result. */
int aaad_process(const aaad_loaded *modules, size_t count, REQUEST *request);

/* Names of results and packet codes for printing. */
const char *aaad_result_name(int result);
const char *aaad_code_name(unsigned int code);

#ifdef __cplusplus
}
#endif

#endif
