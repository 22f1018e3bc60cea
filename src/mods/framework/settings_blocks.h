// Groups of settings that both modules' records hold, in the same order, so
// that the shared code working on them takes the group, not the record.
#ifndef KVT_SETTINGS_BLOCKS_H
#define KVT_SETTINGS_BLOCKS_H

namespace kvt {

// The status pairs and the user's address in the reply.
struct ReplySettings {
  char *reply_attr_for_user_status_ok;
  char *reply_value_for_user_status_ok;
  char *reply_attr_for_user_status_error;
  char *reply_value_for_user_status_error;
  int enable_reply_user_ip_address;
  char *reply_attr_for_user_ip_address;
};

// The SMS and mail commands and their texts.
struct DeliverySettings {
  char *mail_cmd;
  char *mail_message;
  char *mail_subject;
  char *mail_sender;
  char *sms_cmd;
  char *sms_message;
  char *sms_sender;
};

// Comparing typed OTPs with expected ones, and hardware and software tokens.
struct TokenSettings {
  int set_ext_user_flag;
  int compare_max_otp_correction_time;
  int forward_scan;
  int compare_max_otp_length;
  char *default_hw_otp_api_code;
  char *default_hw_otp_vendor_code;
  char *default_hw_otp_model_code;
  int default_hw_otp_offset;
  int default_hw_otp_period;
  int default_hw_otp_period_011;
  int default_hw_otp_period_1001;
  int default_hw_time_correct_offset;
  int default_hw_otp_algorithm;
  char *code_token;
  char *msg_token;
  char *timestamp_token;
  char *otp_offset_token;
  char *authCnt_token;
  char *failCnt_token;
};

}  // namespace kvt

#endif
