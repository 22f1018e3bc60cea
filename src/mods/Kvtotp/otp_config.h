// The settings record of Kvtotp: one field per row of its settings table, in
// table order. It begins with the connection settings the SQL driver reads.
#ifndef KVT_OTP_CONFIG_H
#define KVT_OTP_CONFIG_H

#include "aaad.h"
#include "settings_blocks.h"

struct otp_config {
  SQL_CONFIG sql;

  char *member_select1_query;
  char *member_select2_query;
  char *member_update1_query;
  char *member_update2_query;
  char *member_update3_query;
  char *member_insert1_query;
  char *hw_otp_select_query;
  char *hw_otp_management_update_offset_query;

  char *state_message;
  char *nasid_message;
  char *challenge_prompt;
  kvt::ReplySettings reply;
  int enable_reply_connect_info;
  char *reply_attr_for_connect_info;

  int otp_length;
  int otp_time;
  int otp_type;
  int otp_number_reuse_prohibit_if_accept_access;
  kvt::DeliverySettings delivery;

  int sqltrace;
  char *tracefile;
  char *query_user;
  char *allowed_chars;
  char *xlat_name;

  kvt::TokenSettings token;
};

#endif
