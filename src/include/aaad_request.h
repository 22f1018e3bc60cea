/* The AAA server's request record. */
#ifndef AAAD_REQUEST_H
#define AAAD_REQUEST_H

#include <netinet/in.h>
#include <time.h>

#include "aaad_pairs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* RADIUS packet codes. */
enum {
  PW_AUTHENTICATION_REQUEST = 1,
  PW_AUTHENTICATION_ACK = 2,
  PW_AUTHENTICATION_REJECT = 3,
  PW_ACCESS_CHALLENGE = 11
};

/* Member kinds of the server's user lookup (user_type). */
enum {
  USER_TYPE_NONE = 1,
  USER_TYPE_DEFAULT = 2,
  USER_TYPE_ONEPASS = 3,
  USER_TYPE_DIGEST = 4
};

typedef struct fr_ipaddr_t {
  int af; /* AF_INET or AF_INET6 */
  union {
    struct in_addr ip4addr;
    struct in6_addr ip6addr;
  } ipaddr;
} fr_ipaddr_t;

typedef struct radius_packet {
  int sockfd;
  fr_ipaddr_t src_ipaddr;
  fr_ipaddr_t dst_ipaddr;
  unsigned short src_port;
  unsigned short dst_port;
  int id;
  unsigned int code;
  time_t timestamp;
  VALUE_PAIR *vps;
} RADIUS_PACKET;

typedef struct radclient {
  fr_ipaddr_t ipaddr;
  char *shortname;
  char nas_id[20]; /* the NAS table id */
} RADCLIENT;

#define KVT_USER_FIELD_LEN 256

typedef struct request {
  RADIUS_PACKET *packet;
  RADIUS_PACKET *reply;
  VALUE_PAIR *config_items;
  VALUE_PAIR *username;
  VALUE_PAIR *password;
  time_t timestamp;
  RADCLIENT *client;

  /* Filled by the server's user lookup (find_user also by the modules). */
  int find_user;
  char user_real_name[KVT_USER_FIELD_LEN];
  char user_email_address[KVT_USER_FIELD_LEN];
  char user_emailex_address[KVT_USER_FIELD_LEN];
  char phone_number[KVT_USER_FIELD_LEN];
  char user_ip_address[KVT_USER_FIELD_LEN];
  char dept_name[KVT_USER_FIELD_LEN];
  char user_policy_profile_name[KVT_USER_FIELD_LEN];
  char extra_column1[KVT_USER_FIELD_LEN];
  char extra_column2[KVT_USER_FIELD_LEN];
  char extra_column3[KVT_USER_FIELD_LEN];
  int quarantine;
  int user_type;

  /* Written by the modules. */
  char authname[64];
  char errorstr[256];
  char cause_code[32];
  int ext_user;
  char otp_number[256];
  int otp_fail;
  int otp_flag;
  char otp_type[40];
  char init_code[80];
} REQUEST;

#ifdef __cplusplus
}
#endif

#endif
