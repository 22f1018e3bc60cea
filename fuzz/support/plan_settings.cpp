#include "plan_settings.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "fuzz_text.h"

namespace kvt::fuzz {
namespace {

struct Allowed {
  const char *key;
  bool number;
  long long lo, hi;
};

const Allowed kModuleKeys[] = {
    {"otp_number_reuse_prohibit_if_accept_access", false, 0, 0},
    {"enable_reply_user_ip_address", false, 0, 0},
    {"reply_attr_for_user_ip_address", false, 0, 0},
    {"enable_reply_connect_info", false, 0, 0},
    {"reply_attr_for_connect_info", false, 0, 0},
    {"forward_scan", false, 0, 0},
    {"message_send_type", false, 0, 0},
    {"state_message", false, 0, 0},
    {"nasid_message", false, 0, 0},
    {"nas_id", false, 0, 0},
    {"challenge_prompt", false, 0, 0},
    {"compare_max_otp_length", true, -2, 40},
    {"compare_max_otp_correction_time", true, -2, 10},
    {"otp_type", true, -1, 10},
    {"otp_length", true, -1, 100},
    {"otp_time", true, -10, 1000000},
    {"set_ext_user_flag", true, -10, 10},
    // The handle pool: its size (a hardware token's record needs a handle
    // beside the two of the member), lifetime and query budget, and the
    // pause after a failed connect.
    {"num_sql_socks", true, -1, 6},
    {"lifetime", true, 0, 1000},
    {"max_queries", true, 0, 10},
    {"connect_failure_retry_delay", true, 0, 1000},
    // The token a member row leaves unnamed: its api (the kind of check),
    // codes, period and algorithm, and the members of the agent's answer.
    {"default_hw_otp_api_code", false, 0, 0},
    {"default_hw_otp_vendor_code", false, 0, 0},
    {"default_hw_otp_model_code", false, 0, 0},
    {"default_hw_otp_offset", true, -10000, 10000},
    {"default_hw_otp_period", true, -1, 120},
    {"default_hw_otp_period_011", true, -1, 120},
    {"default_hw_otp_period_1001", true, -1, 120},
    {"default_hw_otp_algorithm", true, -1, 5},
    {"default_hw_time_correct_offset", true, -100000, 100000},
    {"default_sw_otp_period", true, -1, 120},
    {"code_token", false, 0, 0},
    {"msg_token", false, 0, 0},
    {"timestamp_token", false, 0, 0},
    {"otp_offset_token", false, 0, 0},
    {"authCnt_token", false, 0, 0},
    {"failCnt_token", false, 0, 0},
    // The name the statements look the member up by (an expansion).
    {"sql_user_name", false, 0, 0},
};

const Allowed kServerKeys[] = {
    {"site", false, 0, 0},
    {"version_info", false, 0, 0},
    {"allow_all_user", false, 0, 0},
    {"check_aaamon_user", false, 0, 0},
    {"sms_send_message", false, 0, 0},
    {"sender_manager_sms_number", false, 0, 0},
    {"max_fail_count", true, -2, 100},
    {"OTP_length", true, -1, 100},
    {"otp_correction_time", true, -2, 10},
    {"online_otp_time", true, -10, 1000000},
    {"sw_otp_period", true, -1, 120},
};

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool ends_with(const std::string &text, const char *suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The plan's value for an allowed key (numbers held in their range), or
// nothing. Beside the table, any module statement ("..._query": a template
// that may call the module's SQL expansion) and any server template
// ("messages.<cause>") is allowed.
std::optional<std::string> allowed(std::span<const Allowed> keys, const char *free_suffix, const char *free_prefix,
                                   const std::string &key, const std::string &value) {
  if ((free_suffix && ends_with(key, free_suffix)) || (free_prefix && starts_with(key, free_prefix))) return value;
  for (const Allowed &a : keys)
    if (key == a.key) return a.number ? std::to_string(number_in(value, 0, a.lo, a.hi)) : value;
  return std::nullopt;
}

}  // namespace

void set_module_settings(CONF_SECTION *cs, const Texts &plan, std::initializer_list<const Texts *> given) {
  for (const auto &[key, value] : plan)
    if (auto v = allowed(kModuleKeys, "_query", nullptr, key, value)) aaad_conf_set(cs, key.c_str(), v->c_str());
  for (const Texts *texts : given)
    for (const auto &[key, value] : *texts) aaad_conf_set(cs, key.c_str(), value.c_str());
}

void set_server_settings(CONF_SECTION *main_cs, CONF_SECTION *messages, const Texts &plan,
                         std::initializer_list<const Texts *> given) {
  constexpr const char *kMessages = "messages.";
  auto set = [&](const std::string &key, const std::string &value) {
    if (starts_with(key, kMessages))
      aaad_conf_set(messages, key.c_str() + strlen(kMessages), value.c_str());
    else
      aaad_conf_set(main_cs, key.c_str(), value.c_str());
  };
  for (const auto &[key, value] : plan)
    if (auto v = allowed(kServerKeys, nullptr, kMessages, key, value)) set(key, *v);
  for (const Texts *texts : given)
    for (const auto &[key, value] : *texts) set(key, value);
}

}  // namespace kvt::fuzz
