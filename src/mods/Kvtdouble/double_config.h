// The settings record of Kvtdouble: one field per row of its settings
// table, in table order. It begins with the connection settings the SQL
// driver reads.
#ifndef KVT_DOUBLE_CONFIG_H
#define KVT_DOUBLE_CONFIG_H

#include "aaad.h"
#include "settings_blocks.h"

struct double_config {
  SQL_CONFIG sql;

  char *member_select1_query;
  char *member_update1_query;
  char *member_update2_query;
  char *otp_member_hist_insert1_query;
  char *otp_member_hist_insert2_query;
  char *otp_member_failcount_update_query;
  char *otp_member_otp_status_update_query;
  char *hw_otp_select_query;
  char *hw_otp_management_update_offset_query;
  char *otp_type_code_select_query;

  char *state_message;
  char *nasid_message;
  char *challenge_prompt;
  kvt::ReplySettings reply;

  int otp_length;
  int otp_type;
  int otp_number_reuse_prohibit_if_accept_access;
  int message_send_type;
  kvt::DeliverySettings delivery;
  char *new_mail_cmd;
  char *new_mail_message_file;
  char *new_sms_cmd;

  int sqltrace;
  char *tracefile;
  char *query_user;
  char *allowed_chars;
  char *nas_id;
  char *xlat_name;

  kvt::TokenSettings token;
  int default_sw_otp_period;
};

#endif
