// The hardware-token agent's answer: its JSON result read by
// kvt::json_parser_get_result under the default member names, then the
// cause kvt::agent_cause sets from it. Checked: text that is not JSON leaves
// the result and the drift as they were; the texts read stay terminated in
// their fields; the drift is whole minutes, never negative; the cause and
// its message stay terminated in the request.
//
// Input: the agent's result text. The agent call's own answer (which the
// cause table also reads) is taken in turn from the values the table knows,
// by the input's length.
#include <cstdio>
#include <cstring>
#include <string>

#include "aaad_host.h"
#include "fuzz_check.h"
#include "fuzz_text.h"
#include "hw_token.h"

namespace {

// The settings' default member names (settings_rows.h).
kvt::TokenSettings token_settings() {
  kvt::TokenSettings s{};
  s.code_token = const_cast<char *>("code");
  s.msg_token = const_cast<char *>("msg");
  s.timestamp_token = const_cast<char *>("time");
  s.otp_offset_token = const_cast<char *>("offset");
  s.authCnt_token = const_cast<char *>("authCnt");
  s.failCnt_token = const_cast<char *>("failCnt");
  return s;
}

// Message templates of the agent's causes, with the values each is given.
void load_server_settings() {
  const char *messages[][2] = {
      {"err_auth_017_0", "otp used"},
      {"err_auth_021_1", "token of %s [%s] drifted %d"},
      {"err_auth_021_2", "token [%s] drifted %d"},
      {"err_auth_021_3", "token locked"},
      {"err_auth_021_4", "no token [%s]"},
      {"err_auth_021_5", "agent unreachable %s/%s"},
      {"err_auth_021_6", "agent refused %s/%s"},
  };
  CONF_SECTION *root = aaad_conf_section_new("main", nullptr);
  CONF_SECTION *section = aaad_conf_section_new("messages", nullptr);
  for (const auto &m : messages) aaad_conf_set(section, m[0], m[1]);
  aaad_conf_add_section(root, section);
  if (aaad_main_config_load(root) != 0) abort();
  aaad_conf_free(root);
}

constexpr int kAgentAnswers[] = {0, -1, -2, 6000, 6001, 6002, 6003, 6010, 6020};

bool terminated(const char *field, size_t size) { return memchr(field, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  aaad_log_set_stream(nullptr);
  load_server_settings();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const kvt::TokenSettings settings = token_settings();
  std::string text(reinterpret_cast<const char *>(data), size);
  std::string what = "agent result \"" + kvt::fuzz::printable(text) + "\"";

  kvt::HwCheck check{};  // as a module's check begins
  const kvt::AgentResult before = check.agent;
  int offset = -12345;
  int read = kvt::json_parser_get_result(settings, text.c_str(), check.agent, &offset);
  KVT_FUZZ_CHECK(read == 0 || read == -1, what + " answered " + std::to_string(read));
  if (read == -1) {
    KVT_FUZZ_CHECK(memcmp(&before, &check.agent, sizeof before) == 0 && offset == -12345,
                   what + " is no JSON but changed the result");
    return 0;
  }
  for (const char *field : {check.agent.code, check.agent.msg, check.agent.timestamp})
    KVT_FUZZ_CHECK(terminated(field, sizeof check.agent.code), what + " left a text unterminated");
  KVT_FUZZ_CHECK(offset == -12345 || offset >= 0, what + " gave the drift " + std::to_string(offset));

  REQUEST *request = aaad_request_new();
  aaad_request_add(request, AAAD_LIST_REQUEST, "User-Name", "alice");
  snprintf(check.record.serial_number, sizeof check.record.serial_number, "%s", "SN0001");
  snprintf(check.record.vendor_code, sizeof check.record.vendor_code, "%s", "011");
  snprintf(check.record.api_code, sizeof check.record.api_code, "%s", "1010");
  check.hw_otp_ret = kAgentAnswers[size % (sizeof kAgentAnswers / sizeof kAgentAnswers[0])];
  kvt::agent_cause(request, check, "alice");
  KVT_FUZZ_CHECK(terminated(request->cause_code, sizeof request->cause_code) &&
                     terminated(request->errorstr, sizeof request->errorstr),
                 what + " left the cause unterminated");
  aaad_request_free(request);
  return 0;
}
