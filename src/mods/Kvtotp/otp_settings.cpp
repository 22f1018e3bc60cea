// The settings table of Kvtotp and what the framework needs to know of it.
#include "module_identity.h"
#include "module_log.h"
#include "otp_config.h"
#include "otp_generator.h"
#include "settings_rows.h"

// Given C linkage so that kModule below can hold their addresses as the module's xlat and escape
// functions.
extern "C" size_t otp_escape_func(char *out, size_t outlen, const char *in);
extern "C" size_t otp_xlat(void *instance, REQUEST *request, char *fmt, char *out, size_t outlen,
                           RADIUS_ESCAPE_STRING func);

namespace {

using T = otp_config;

// Rows are read in this order, and each KVT_..._ROWS macro expands to several rows. The member
// queries default to empty text, while the hardware token queries and the prompts take the shared
// defaults.
const CONF_PARSER module_config[] = {
    KVT_CONNECTION_ROWS(T),

    KVT_STR(T, member_select1_query, ""),
    KVT_STR(T, member_select2_query, ""),
    KVT_STR(T, member_update1_query, ""),
    KVT_STR(T, member_update2_query, ""),
    KVT_STR(T, member_update3_query, ""),
    KVT_STR(T, member_insert1_query, ""),
    KVT_STR(T, hw_otp_select_query, kvt::defaults::kHwOtpSelectQuery),
    KVT_STR(T, hw_otp_management_update_offset_query, kvt::defaults::kHwOtpOffsetUpdateQuery),

    KVT_STR(T, state_message, kvt::defaults::kStateMessage),
    KVT_STR(T, nasid_message, "vpn"),
    KVT_STR(T, challenge_prompt, kvt::defaults::kChallengePrompt),
    KVT_REPLY_ROWS(T),
    KVT_BOOL(T, enable_reply_connect_info, "no"),
    KVT_STR(T, reply_attr_for_connect_info, "Connect-Info"),

    KVT_INT(T, otp_length, "6"),
    KVT_INT(T, otp_time, "120"),
    KVT_INT(T, otp_type, "1"),
    KVT_BOOL(T, otp_number_reuse_prohibit_if_accept_access, "yes"),
    KVT_DELIVERY_ROWS(T),

    KVT_FRAMEWORK_ROWS(T, "/opt/hollvik/log/tmp/otptrace.sql"),

    KVT_TOKEN_ROWS(T, "1010", "011", "0111010"),
    KVT_END_ROW,
};

// Adding or removing a row, or a macro changing how many rows it expands to, stops the build until
// this count is changed with it.
static_assert(sizeof module_config / sizeof module_config[0] == 65, "64 settings rows and the end row");

// Refuses settings with which no OTP can ever be made: a length beyond the
// OTP buffer, or too short for the kind's class rule (the draw would repeat
// for ever).
bool check_settings(const void *record) {
  const auto &c = *static_cast<const otp_config *>(record);
  int kind = kvt::otp_kind(c.otp_type);
  // The negative test comes first, so the casts never see a negative length. The upper bound is
  // one below the buffer size, which leaves room for the terminator.
  if (c.otp_length < 0 || static_cast<size_t>(c.otp_length) >= kvt::kOtpBufferSize ||
      static_cast<size_t>(c.otp_length) < kvt::otp_min_length(kind)) {
    log_line(L_ERR | L_CONS, "instantiate", "otp_length %d cannot make an OTP of otp_type %d (allowed: %zu to %zu)",
                  c.otp_length, c.otp_type, kvt::otp_min_length(kind), kvt::kOtpBufferSize - 1);
    return false;
  }
  // Zero passes; only a negative otp_time is refused.
  if (c.otp_time < 0) {
    log_line(L_ERR | L_CONS, "instantiate", "otp_time %d cannot be negative", c.otp_time);
    return false;
  }
  return true;
}

}  // namespace

// Binds the log tag, the settings table, the size of the record it fills, the framework's fields
// in otp_config, the functions declared above and check_settings into the one identity the
// framework reads.
const kvt::ModuleIdentity kvt::kModule = {
    "[otp]", "otp", module_config, sizeof(otp_config), KVT_FRAMEWORK_FIELDS(otp_config), otp_xlat, otp_escape_func,
    check_settings,
};
