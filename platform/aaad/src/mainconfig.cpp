// The stand-in server's main settings and message templates, bound from the
// "main" and "messages" sections of its configuration.
#include <cstddef>
#include <cstdlib>

#include "aaad_host.h"

// Filled by aaad_main_config_load and emptied of its strings by aaad_main_config_free; boolean and
// integer fields keep their last values across a free.
MAIN_CONFIG KVTRadMlibMainConfig;

namespace {

// Each row names the field by its own identifier, gives its value type and byte offset inside
// MAIN_CONFIG, and the default text used when the section does not set it.
#define MAIN_ROW(type, field, dflt) {#field, type, offsetof(MAIN_CONFIG, field), nullptr, dflt}

// The row with a null name ends the table; free_strings and the parser stop there.
const CONF_PARSER kMainTable[] = {
    MAIN_ROW(PW_TYPE_BOOLEAN, allow_all_user, "no"),
    MAIN_ROW(PW_TYPE_STRING_PTR, check_aaamon_user, nullptr),
    MAIN_ROW(PW_TYPE_STRING_PTR, site, nullptr),
    MAIN_ROW(PW_TYPE_CONF_INTEGER, max_fail_count, "5"),
    MAIN_ROW(PW_TYPE_STRING_PTR, password_seed, nullptr),
    MAIN_ROW(PW_TYPE_CONF_INTEGER, otp_correction_time, "60"),
    MAIN_ROW(PW_TYPE_CONF_INTEGER, online_otp_time, "120"),
    MAIN_ROW(PW_TYPE_CONF_INTEGER, OTP_length, "6"),
    MAIN_ROW(PW_TYPE_STRING_PTR, sender_manager_sms_number, nullptr),
    MAIN_ROW(PW_TYPE_STRING_PTR, sms_send_message, nullptr),
    MAIN_ROW(PW_TYPE_STRING_PTR, version_info, "5.2"),
    MAIN_ROW(PW_TYPE_CONF_INTEGER, sw_otp_period, "60"),
    {nullptr, -1, 0, nullptr, nullptr},
};

#undef MAIN_ROW

// Every template defaults to its own name, so an unconfigured message still
// says which cause it stands for.
#define ERR_ROW(n) {#n, PW_TYPE_STRING_PTR, offsetof(ERRCFG, n), nullptr, #n},
// KVT_ERRCFG_NAMES expands ERR_ROW once per message name, and each expansion already ends in a
// comma, so the null terminator row follows directly; offsets are relative to ERRCFG, so this
// table is parsed against the errcfg member.
const CONF_PARSER kMessageTable[] = {KVT_ERRCFG_NAMES(ERR_ROW){nullptr, -1, 0, nullptr, nullptr}};
#undef ERR_ROW

// Only string-pointer fields are freed, and each is reset to null, so a second call, or a call
// before any load, frees nothing.
void free_strings(void *base, const CONF_PARSER *table) {
  for (const CONF_PARSER *row = table; row->name; ++row)
    if (row->type == PW_TYPE_STRING_PTR) {
      char **field = reinterpret_cast<char **>(static_cast<char *>(base) + row->offset);
      free(*field);
      *field = nullptr;
    }
}

}  // namespace

extern "C" {

int aaad_main_config_load(const CONF_SECTION *root) {
  // Strings from an earlier load are released first, so reloading does not leak them.
  aaad_main_config_free();
  CONF_SECTION *main_cs = aaad_conf_subsection(root, "main", nullptr);
  CONF_SECTION *messages = aaad_conf_subsection(root, "messages", nullptr);
  // Main is parsed before messages; a failure in main skips the messages section, and either
  // failure releases whatever strings were already set before returning -1.
  if (KVTRadMlibConfFileSectionParse(main_cs, &KVTRadMlibMainConfig, kMainTable) < 0 ||
      KVTRadMlibConfFileSectionParse(messages, &KVTRadMlibMainConfig.errcfg, kMessageTable) < 0) {
    aaad_main_config_free();
    return -1;
  }
  return 0;
}

void aaad_main_config_free(void) {
  free_strings(&KVTRadMlibMainConfig, kMainTable);
  free_strings(&KVTRadMlibMainConfig.errcfg, kMessageTable);
}

}  // extern "C"
