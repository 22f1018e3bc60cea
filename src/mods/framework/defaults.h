// Default texts that both modules' settings tables share.
#ifndef KVT_DEFAULTS_H
#define KVT_DEFAULTS_H

namespace kvt::defaults {

// These bytes pass escape unescaped while no instance's own set is in force; space and "/" are
// among them.
inline constexpr const char *kSafeCharacters =
    "@abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_: /";

// Uses Stripped-User-Name when it is set, else User-Name, else the literal DEFAULT.
inline constexpr const char *kSqlUserName = "%{%{Stripped-User-Name}:-%{%{User-Name}:-DEFAULT}}";

inline constexpr const char *kStateMessage = "MENU=menu1";

// The prompt ends with a carriage return.
inline constexpr const char *kChallengePrompt = "EnterOTP!\r";

// Selects nine columns in the order that fill in hw_record reads them. The last two are empty
// literals, so otp_period and otp_algorithm take the configured defaults.
inline constexpr const char *kHwOtpSelectQuery =
    "select hw_otp_model.api_code, hw_otp_management.model_code, hw_otp_management.vendor_code, "
    "hw_otp_management.serial_number, hw_otp_management.otp_key, hw_otp_management.otp_offset, "
    "hw_otp_management.change_date, '', '' from hw_otp_model, hw_otp_management, hw_otp_registration "
    "where hw_otp_registration.user_name = '%{SQL-User-Name}' and hw_otp_registration.serial_number = "
    "hw_otp_management.serial_number and hw_otp_management.model_code = hw_otp_model.model_code";

// Filled in order with the offset, a change date, then the escaped model code, vendor code and
// serial number, as hw_otp_offset_update passes them.
inline constexpr const char *kHwOtpOffsetUpdateQuery =
    "update hw_otp_management set otp_offset = %d, change_date = '%s' where model_code = '%s' and "
    "vendor_code = '%s' and serial_number = '%s'";

}  // namespace kvt::defaults

#endif
