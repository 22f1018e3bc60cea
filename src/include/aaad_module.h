/* The module record the AAA server loads, its stages and results. */
#ifndef AAAD_MODULE_H
#define AAAD_MODULE_H

#include <stdint.h>

#include "aaad_conf.h"
#include "aaad_request.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RLM_MODULE_INIT 0xf4ee4ad2u
#define RLM_TYPE_THREAD_UNSAFE 0

/* Indexes into module_t.methods; RLM_COMPONENT_COUNT is that array's length, so a new stage must
   come before it. */
enum {
  RLM_COMPONENT_PRE_PACKET = 0,
  RLM_COMPONENT_POST_PACKET = 1,
  RLM_COMPONENT_PRE_AUTH = 2,
  RLM_COMPONENT_AUTH = 3,
  RLM_COMPONENT_POST_AUTH = 4,
  RLM_COMPONENT_PRE_ACCT = 5,
  RLM_COMPONENT_POST_ACCT = 6,
  RLM_COMPONENT_SESS = 7,
  RLM_COMPONENT_PRE_PROXY = 8,
  RLM_COMPONENT_POST_PROXY = 9,
  RLM_COMPONENT_RECV_COA = 10,
  RLM_COMPONENT_SEND_COA = 11,
  RLM_COMPONENT_COUNT = 12
};

enum {
  RLM_MODULE_REJECT = 0,
  RLM_MODULE_FAIL = 1,
  RLM_MODULE_OK = 2,
  RLM_MODULE_HANDLED = 3,
  RLM_MODULE_INVALID = 4,
  RLM_MODULE_USERLOCK = 5,
  RLM_MODULE_NOTFOUND = 6,
  RLM_MODULE_NOOP = 7,
  RLM_MODULE_UPDATED = 8,
  RLM_MODULE_NUMCODES = 9
};

typedef int (*packetmethod)(void *instance, REQUEST *request);

/* Kvtdouble fills this with magic set to RLM_MODULE_INIT and only the PRE_AUTH and POST_AUTH slots
   of methods, leaving the others NULL. */
typedef struct module_t {
  uint32_t magic;
  const char *name;
  int type;
  /* instantiate hands back, through its second argument, the instance pointer that each
     packetmethod and detach take. */
  int (*instantiate)(CONF_SECTION *mod_cs, void **instance);
  int (*detach)(void *instance);
  packetmethod methods[RLM_COMPONENT_COUNT];
} module_t;

#ifdef __cplusplus
}
#endif

#endif
