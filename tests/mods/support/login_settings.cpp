/*
 * Holds constant setting lists as ordered key/value pairs. Kvtotp's member statements are
 * printf-style templates the module fills in. The server lists of each module use keys that start
 * with "messages." for templates, which MainConfig moves into the messages section.
 */
#include "login_settings.h"

namespace kvt::test {

// Most statements fill their %s slots in order of use. member_update2 uses numbered %1$s to %3$s
// so the OTP and key can repeat in its condition. That condition, using the null-safe <=>, changes
// the row only when the OTP differs from OTP_number_prev, so a repeated OTP updates nothing and
// leaves the fail count. member_select2 casts the aes_decrypt results to char so they come back as
// text.
const SettingList kOtpMemberStatements = {
    {"member_select1_query",
     "select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, "
     "user_phone_number from OTP_member where user_name = '%s'"},
    {"member_update1_query",
     "update OTP_member set OTP_number = aes_encrypt('%s', '%s'), OTP_time = '%s' where user_name = '%s'"},
    {"member_insert1_query",
     "insert into OTP_member (user_name, user_email_address, user_emailex_address, user_phone_number, "
     "user_ip_address, OTP_media, OTP_portal_flag, OTP_provision, end_date) values ('%s', '%s', '%s', '%s', "
     "'%s', '%s', '%s', '%s', '%s') on duplicate key update OTP_portal_flag = %s"},
    {"member_select2_query",
     "select OTP_flag, cast(aes_decrypt(OTP_number, '%s') as char), cast(aes_decrypt(OTP_number_prev, '%s') "
     "as char), cast(aes_decrypt(OTP_secret_key, '%s') as char), OTP_time, start_date, end_date, "
     "user_ip_address, user_email_address, OTP_fail_count from OTP_member where user_name = '%s'"},
    {"member_update2_query",
     "update OTP_member set OTP_number_prev = aes_encrypt('%1$s', '%2$s'), OTP_fail_count = 0 "
     "where user_name = '%3$s' and not (OTP_number_prev <=> aes_encrypt('%1$s', '%2$s'))"},
    {"member_update3_query", "update OTP_member set OTP_fail_count = OTP_fail_count + 1 where user_name = '%s'"},
};

// Here err_auth_018_3 takes a single %d, while Kvtdouble's version takes two.
const SettingList kOtpLoginServer = {
    {"messages.err_auth_000", "unknown user[%s]"},
    {"messages.err_auth_001", "wrong password"},
    {"messages.err_auth_001_0", "account expired"},
    {"messages.err_auth_018_3", "locked after %d"},
};

// All values are strings, numbers included. The err_auth_018_2 and err_auth_018_3 templates each
// take two numbers.
const SettingList kDoubleLoginServer = {
    {"OTP_length", "6"},
    {"online_otp_time", "120"},
    {"otp_correction_time", "3"},
    {"sw_otp_period", "60"},
    {"messages.err_auth_017", "wrong otp"},
    {"messages.err_auth_017_0", "otp used"},
    {"messages.err_auth_017_1", "otp expired"},
    {"messages.err_auth_018_2", "fail %d of %d"},
    {"messages.err_auth_018_3", "locked %d of %d"},
    {"messages.err_auth_018_4", "needs otp"},
    {"messages.err_auth_018_5", "no member"},
    {"messages.err_auth_018_6", "no token"},
};

}  // namespace kvt::test
