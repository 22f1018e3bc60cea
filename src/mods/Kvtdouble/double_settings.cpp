// The settings table of Kvtdouble and what the framework needs to know of it.
#include "double_config.h"
#include "module_identity.h"
#include "module_log.h"
#include "otp_generator.h"
#include "settings_rows.h"

extern "C" size_t double_escape_func(char *out, size_t outlen, const char *in);
extern "C" size_t double_xlat(void *instance, REQUEST *request, char *fmt, char *out, size_t outlen,
                              RADIUS_ESCAPE_STRING func);

namespace {

using T = double_config;

constexpr const char *kMemberSelect =
    "select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, user_phone_number, "
    "aes_decrypt(OTP_number, '%s'), aes_decrypt(OTP_number_prev, '%s'), aes_decrypt(OTP_secret_key, '%s'), "
    "OTP_time, start_date, end_date, user_ip_address, OTP_fail_count from OTP_member where user_name = "
    "'%%{SQL-User-Name}'";

constexpr const char *kHistoryInsertIssued =
    "insert into OTP_member_hist (timestamp, user_name, OTP_number, OTP_provision, OTP_secret_key, OTP_time, "
    "OTP_flag) select date_format(now(), '%%Y%%m%%d%%H%%i%%s'), user_name, OTP_number, OTP_provision, "
    "OTP_secret_key, OTP_time, OTP_flag from OTP_member where user_name = '%{SQL-User-Name}'";

constexpr const char *kHistoryInsertAccepted =
    "insert into OTP_member_hist (timestamp, user_name, OTP_number, OTP_provision, OTP_secret_key, OTP_time, "
    "OTP_flag) select date_format(now(), '%%Y%%m%%d%%H%%i%%s'), user_name, OTP_number_prev, OTP_provision, "
    "OTP_secret_key, date_format(now(), '%%Y%%m%%d%%H%%i%%s'), OTP_flag from OTP_member where user_name = "
    "'%{SQL-User-Name}'";

const CONF_PARSER module_config[] = {
    KVT_CONNECTION_ROWS(T),

    KVT_STR(T, member_select1_query, kMemberSelect),
    KVT_STR(T, member_update1_query,
            "update OTP_member set OTP_number = aes_encrypt('%s', '%s'), OTP_time = '%s' where user_name = "
            "'%%{SQL-User-Name}'"),
    // Records the accepted OTP only while it is unused and the member's OTP
    // use is not locked (see the accept).
    KVT_STR(T, member_update2_query,
            "update OTP_member set OTP_number_prev = aes_encrypt('%1$s', '%2$s') where user_name = "
            "'%%{SQL-User-Name}' and OTP_status = '1' and not (OTP_number_prev <=> aes_encrypt('%1$s', '%2$s'))"),
    KVT_STR(T, otp_member_hist_insert1_query, kHistoryInsertIssued),
    KVT_STR(T, otp_member_hist_insert2_query, kHistoryInsertAccepted),
    // %1$d is 0 to reset the count, else the count the member row read plus
    // this failure; %2$d the server's max_fail_count. The failure is added
    // in the database, never past the limit (see the failure count).
    KVT_STR(T, otp_member_failcount_update_query,
            "update OTP_member set OTP_fail_count = case when %1$d = 0 then 0 else coalesce(OTP_fail_count, 0) + 1 "
            "end where user_name = '%%{SQL-User-Name}' and (%1$d = 0 or coalesce(OTP_fail_count, 0) < %2$d)"),
    KVT_STR(T, otp_member_otp_status_update_query,
            "update OTP_member set OTP_status = '%d' where user_name = '%%{SQL-User-Name}'"),
    KVT_STR(T, hw_otp_select_query, kvt::defaults::kHwOtpSelectQuery),
    KVT_STR(T, hw_otp_management_update_offset_query, kvt::defaults::kHwOtpOffsetUpdateQuery),
    KVT_STR(T, otp_type_code_select_query, "select OTP_flag, OTP_type from OTP_type_code where code = '%s'"),

    KVT_STR(T, state_message, kvt::defaults::kStateMessage),
    KVT_STR(T, nasid_message, "onepass"),
    KVT_STR(T, challenge_prompt, kvt::defaults::kChallengePrompt),
    KVT_REPLY_ROWS(T),

    KVT_INT(T, otp_length, "6"),
    KVT_INT(T, otp_type, "1"),
    KVT_BOOL(T, otp_number_reuse_prohibit_if_accept_access, "yes"),
    KVT_BOOL(T, message_send_type, "no"),
    KVT_DELIVERY_ROWS(T),
    KVT_STR(T, new_mail_cmd, nullptr),
    KVT_STR(T, new_mail_message_file, nullptr),
    KVT_STR(T, new_sms_cmd, nullptr),

    KVT_FRAMEWORK_ROWS(T, "/opt/hollvik/log/tmp/doubletrace.sql"),
    KVT_STR(T, nas_id, "digest"),

    KVT_TOKEN_ROWS(T, "2001", "1001", "10012001"),
    KVT_INT(T, default_sw_otp_period, "60"),
    KVT_END_ROW,
};

static_assert(sizeof module_config / sizeof module_config[0] == 70, "69 settings rows and the end row");

// The OTPs this module issues take the server's OTP_length, and its OTP
// buffer holds 79 characters: a length it can never issue is refused.
bool check_settings(const void *record) {
  const auto &c = *static_cast<const double_config *>(record);
  int length = KVTRadMlibMainConfig.OTP_length;
  int kind = kvt::otp_kind(c.otp_type);
  if (length < static_cast<int>(kvt::otp_min_length(kind)) || length > 79) {
    log_line(L_ERR | L_CONS, "instantiate", "the server's OTP_length %d cannot make an OTP of otp_type %d (allowed: %zu to 79)",
                  length, c.otp_type, kvt::otp_min_length(kind));
    return false;
  }
  return true;
}

}  // namespace

const kvt::ModuleIdentity kvt::kModule = {
    "[double]", "double", module_config, sizeof(double_config), KVT_FRAMEWORK_FIELDS(double_config), double_xlat,
    double_escape_func, check_settings,
};
