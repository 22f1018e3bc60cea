/* Value pairs and the dictionary of the AAA server, as the modules use them. */
#ifndef AAAD_PAIRS_H
#define AAAD_PAIRS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAX_STRING_LEN 254

/* Attribute numbers the modules use. */
enum {
  PW_USER_NAME = 1,
  PW_USER_PASSWORD = 2,
  PW_CHAP_PASSWORD = 3,
  PW_NAS_IP_ADDRESS = 4,
  PW_NAS_PORT = 5,
  PW_FRAMED_IP_ADDRESS = 8,
  PW_REPLY_MESSAGE = 18,
  PW_STATE = 24,
  PW_CLASS = 25,
  PW_CALLING_STATION_ID = 31,
  PW_NAS_IDENTIFIER = 32,
  PW_CONNECT_INFO = 77,
  PW_AUTH_TYPE = 1000,
  PW_STRIPPED_USER_NAME = 1043,
  PW_REALM = 1045,
  PW_CLIENT_IP_ADDRESS = 1052,
  PW_SQL_USER_NAME = 1055,
  PW_CLEARTEXT_PASSWORD = 1100
};

/* Value kinds of the dictionary. */
enum {
  PW_TYPE_STRING = 0,
  PW_TYPE_INTEGER = 1,
  PW_TYPE_IPADDR = 2,
  PW_TYPE_DATE = 3,
  PW_TYPE_OCTETS = 5,
  PW_TYPE_IPV6ADDR = 8
};

/* Operator tokens. */
enum {
  T_OP_INVALID = 0,
  T_OP_ADD = 8,
  T_OP_SUB = 9,
  T_OP_SET = 10,
  T_OP_EQ = 11
};

typedef struct dict_attr {
  char name[40];
  int attr;
  int type;
} DICT_ATTR;

/* One attribute of a packet or of a control list. Every value is kept as
 * text in data.strvalue (with its length); integers and IPv4 addresses also
 * in lvalue. */
typedef struct value_pair {
  char name[40];
  int attribute;
  int type;
  int op;
  size_t length;
  uint32_t lvalue;
  union {
    char strvalue[MAX_STRING_LEN];
    uint8_t octets[MAX_STRING_LEN];
  } data;
  struct value_pair *next;
} VALUE_PAIR;

#define vp_strvalue data.strvalue

/* New pair of the named attribute with the value text, or NULL (unknown
 * name, value that does not fit); the reason is in KVTRadSlibLogStrError(). */
VALUE_PAIR *KVTRadSlibValuePairMake(const char *name, const char *value, int op);
/* Appends pair (and whatever follows it) to the list. */
void KVTRadSlibValuePairAdd(VALUE_PAIR **list, VALUE_PAIR *pair);
/* First pair of the attribute, or NULL. */
VALUE_PAIR *KVTRadSlibValuePairFind(VALUE_PAIR *list, int attr);
/* Removes and frees every pair of the attribute. */
void KVTRadSlibValuePairDelete(VALUE_PAIR **list, int attr);
/* Frees a whole list and sets it to NULL. */
void KVTRadSlibValuePairListFree(VALUE_PAIR **list);
/* Dictionary entry of the name, or NULL. */
const DICT_ATTR *KVTRadSlibDictAttrByName(const char *name);
/* Dictionary entry of the number, or NULL. */
const DICT_ATTR *KVTRadSlibDictAttrByValue(int attr);

#ifdef __cplusplus
}
#endif

#endif
