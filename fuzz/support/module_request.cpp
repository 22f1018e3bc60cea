#include "module_request.h"

#include <dotp_agent_lib_v11.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aaad_host.h"
#include "aaasql_script.h"
#include "fuzz_check.h"
#include "fuzz_text.h"
#include "plan_settings.h"
#include "scratch_dir.h"
#include "shell_words.h"

namespace kvt::fuzz {
namespace {

constexpr const char *kSeed = "fuzz-seed-6d1c";

// Where the clock starts for every input: noon UTC, so the date is the same
// in nearly every time zone (a token's stored drift holds for its day only).
constexpr time_t kStart = 1700049600;  // 2023-11-15 12:00:00 UTC

// Settings every instance has: the scripted driver, delivery commands whose
// first word names them, status pairs.
const Texts kCommonSection = {
    {"driver", "AAAsql_script"},
    {"num_sql_socks", "2"},
    {"connect_failure_retry_delay", "0"},
    {"sms_cmd", "sms %s %s %s"},
    {"sms_message", "OTP %s"},
    {"sms_sender", "1588-0000"},
    {"mail_cmd", "mail %s %s %s %s"},
    {"mail_message", "Your OTP is %s."},
    {"mail_subject", "OTP for login"},
    {"mail_sender", "otp@example.com"},
    {"reply_attr_for_user_status_ok", "Filter-Id"},
    {"reply_value_for_user_status_ok", "status-ok"},
    {"reply_attr_for_user_status_error", "Class"},
    {"reply_value_for_user_status_error", "status-error"},
};

const Texts kCommonServer = {
    {"password_seed", kSeed},
    {"check_aaamon_user", "aaamon"},
    {"max_fail_count", "5"},
    {"messages.err_auth_017_5", "web fail count %d"},
    {"messages.err_auth_017_6", "otp status [%s]"},
    {"messages.err_auth_018_1", "locked after %d (onepass)"},
    {"messages.err_auth_018_2", "fail %d of %d"},
    {"messages.err_auth_018_3", "locked %d of %d"},
    {"messages.err_auth_021", "unknown api [%s]"},
    {"messages.err_auth_021_1", "token of %s [%s] drifted %d"},
};

// The delivery commands: first word and word count of their templates.
struct CommandShape {
  const char *program;
  size_t words;
};
const CommandShape kCommands[] = {{"sms", 4}, {"mail", 5}, {"newsms", 4}, {"newmail", 3}};

// What one process keeps: the loaded module, the clock, the check state, the
// agent's token file as last written.
struct Host {
  const aaad_module *module = nullptr;
  time_t now = kStart;
  bool seed_in_input = false;
  int shell_status = 0;
  std::string agent_tokens;
};

Host g_host;

void log_hook(int, const char *line, void *) {
  if (!g_host.seed_in_input)
    KVT_FUZZ_CHECK(strstr(line, kSeed) == nullptr, "the password seed in a log line: " + printable(line));
}

// Tokens of the agent stand-in: a working one, one with drift, and one per
// refusal the agent can force.
constexpr const char *kAgentTokens =
    "SN0001 3132333435363738393031323334353637383930 60 6 1 0\n"
    "SN0002 3132333435363738393031323334353637383930 30 8 2 -150\n"
    "SN6000 3132333435363738393031323334353637383930 60 6 1 0 6000\n"
    "SN6001 3132333435363738393031323334353637383930 60 6 1 0 6001\n"
    "SN6002 3132333435363738393031323334353637383930 60 6 1 0 6002\n"
    "SN6003 3132333435363738393031323334353637383930 60 6 1 0 6003\n"
    "SN6010 3132333435363738393031323334353637383930 60 6 1 0 6010\n";

// The agent reads its token file at every call: it holds the agent's own
// tokens and the plan's, and is written again only when they change.
void write_agent_tokens(const RequestPlan &plan) {
  std::string tokens = kAgentTokens;
  for (const std::string &line : plan.agent_tokens) tokens += line + "\n";
  if (tokens == g_host.agent_tokens) return;
  setenv(DOTP_TOKEN_FILE_ENV, write_scratch_file("agent_tokens", tokens).c_str(), 1);
  g_host.agent_tokens = tokens;
}

// The SQL trace files go to a directory of their own, emptied after each
// input. The plan picks the file name: one named by the user (escaped by the
// module), one with a default and the date, one in a directory that does
// not exist, one that does not expand.
const char *const kTraceNames[] = {
    "/%{User-Name}.sql",
    "/%{%{Stripped-User-Name}:-%{User-Name:-none}}-%D.sql",
    "/missing/%{User-Name}.sql",
    "/%{No-Such-Attribute}.sql",
};

std::string trace_dir() { return scratch_dir() + "/trace"; }

Texts trace_settings(const RequestPlan &plan) {
  if (!plan.trace) return {};
  std::filesystem::create_directories(trace_dir());
  size_t n = static_cast<size_t>(*plan.trace) % std::size(kTraceNames);
  return {{"sqltrace", "yes"}, {"sqltracefile", trace_dir() + kTraceNames[n]}};
}

// The trace shows statements with their secrets masked, as the log does.
void check_and_remove_traces() {
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(trace_dir(), error)) {
    if (g_host.seed_in_input || !entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KVT_FUZZ_CHECK(text.find(kSeed) == std::string::npos, "the password seed in the trace: " + printable(text));
  }
  std::filesystem::remove_all(trace_dir(), error);
}

const aaad_module *load(const char *name) {
  if (g_host.module) return g_host.module;
  // KVT_FUZZ_VERBOSE shows the server's log, as KVT_TEST_VERBOSE does in the tests.
  aaad_log_set_stream(getenv("KVT_FUZZ_VERBOSE") ? stderr : nullptr);
  aaad_log_set_hook(log_hook, nullptr);
  char error[512];
  if (aaad_modules_init(KVT_MODULE_DIR) != 0 || !(g_host.module = aaad_module_load(name, error, sizeof error))) {
    fprintf(stderr, "cannot load %s: %s\n", name, error);
    abort();
  }
  return g_host.module;
}

bool plan_holds(const RequestPlan &plan, const char *text) {
  auto in = [&](const Texts &texts) {
    for (const auto &[key, value] : texts)
      if (key.find(text) != std::string::npos || value.find(text) != std::string::npos) return true;
    return false;
  };
  if (in(plan.server) || in(plan.module)) return true;
  for (const std::string &token : plan.agent_tokens)
    if (token.find(text) != std::string::npos) return true;
  for (const SelectAnswer &s : plan.selects)
    for (const Cells &row : s.rows)
      for (const auto &cell : row)
        if (cell && cell->find(text) != std::string::npos) return true;
  for (const PlannedRequest &r : plan.requests)
    if (in(r.pairs) || in(r.control) || in(r.fields) || r.nas_table.find(text) != std::string::npos) return true;
  return false;
}

// Binds the server's main settings; false when a value does not convert (a
// server would not start).
bool load_server(const ModuleSetup &setup, const RequestPlan &plan) {
  CONF_SECTION *root = aaad_conf_section_new("main", nullptr);
  CONF_SECTION *main_cs = aaad_conf_section_new("main", nullptr);
  CONF_SECTION *messages = aaad_conf_section_new("messages", nullptr);
  set_server_settings(main_cs, messages, plan.server, {&setup.server, &kCommonServer});
  aaad_conf_add_section(root, main_cs);
  aaad_conf_add_section(root, messages);
  bool loaded = aaad_main_config_load(root) == 0;
  aaad_conf_free(root);
  return loaded;
}

void queue_answers(const RequestPlan &plan) {
  for (const auto &[call, result] : plan.results) aaasql_script_push(call.c_str(), result);
  for (const SelectAnswer &s : plan.selects) {
    aaasql_script_push("select", s.result);
    std::vector<const char *> cells;
    for (const Cells &row : s.rows)
      for (size_t c = 0; c < kRowWidth; ++c) cells.push_back(c < row.size() && row[c] ? row[c]->c_str() : nullptr);
    aaasql_script_push_rows(static_cast<int>(s.rows.size()), static_cast<int>(kRowWidth), cells.data());
  }
}

REQUEST *build_request(const PlannedRequest &p, const std::string &previous_state) {
  REQUEST *r = aaad_request_new();
  if (!r) abort();
  for (const auto &[name, value] : p.pairs) aaad_request_add(r, AAAD_LIST_REQUEST, name.c_str(), value.c_str());
  if (p.previous_state && !previous_state.empty())
    aaad_request_add(r, AAAD_LIST_REQUEST, "State", previous_state.c_str());
  if (!p.fields.empty()) {
    // The server's user lookup fills the user fields from the user's entry.
    const char *user = aaad_request_value(r, AAAD_LIST_REQUEST, PW_USER_NAME);
    CONF_SECTION *users = aaad_conf_section_new("users", nullptr);
    CONF_SECTION *entry = aaad_conf_section_new(user ? user : "", nullptr);
    for (const auto &[name, value] : p.fields) aaad_conf_set(entry, name.c_str(), value.c_str());
    aaad_conf_add_section(users, entry);
    aaad_lookup_user(users, r);
    aaad_conf_free(users);
  }
  for (const auto &[name, value] : p.control) aaad_request_add(r, AAAD_LIST_CONTROL, name.c_str(), value.c_str());
  r->timestamp = g_host.now;
  r->packet->timestamp = r->timestamp;
  r->packet->sockfd = p.sockfd;
  r->find_user = p.find_user;
  r->user_type = p.user_type;
  KVTRadSlibStrLCpyFunc(r->client->nas_id, p.nas_table.c_str(), sizeof r->client->nas_id);
  if (p.source) aaad_request_set_source(r, p.source->c_str());
  r->reply->code = p.verdict;
  return r;
}

void check_reply(const PlannedRequest &p, const REQUEST *r, int result) {
  unsigned code = r->reply->code;
  KVT_FUZZ_CHECK(code == 0 || code == PW_AUTHENTICATION_ACK || code == PW_AUTHENTICATION_REJECT ||
                     code == PW_ACCESS_CHALLENGE || code == p.verdict,
                 "reply code " + std::to_string(code));
  KVT_FUZZ_CHECK(result >= 0 && result < RLM_MODULE_NUMCODES, "module result " + std::to_string(result));
}

}  // namespace

void run_plan(const ModuleSetup &setup, const RequestPlan &plan) {
  const aaad_module *module = load(setup.name);
  g_host.now = kStart;
  g_host.seed_in_input = plan_holds(plan, kSeed);
  g_host.shell_status = plan.shell_status;
  write_agent_tokens(plan);
  if (!load_server(setup, plan)) return;
  aaasql_script_reset();
  CONF_SECTION *cs = aaad_conf_section_new(setup.name, nullptr);
  Texts trace = trace_settings(plan);
  set_module_settings(cs, plan.module, {&trace, &setup.section, &kCommonSection});
  void *instance = nullptr;
  int started = aaad_module_record(module)->instantiate(cs, &instance);
  aaad_conf_free(cs);
  if (started >= 0) {
    queue_answers(plan);
    debug_flag = plan.debug;
    aaad_loaded loaded{module, instance};
    std::string state;
    for (const PlannedRequest &p : plan.requests) {
      g_host.now = kStart + p.time;
      REQUEST *r = build_request(p, state);
      check_reply(p, r, aaad_process(&loaded, 1, r));
      const char *reply_state = aaad_request_value(r, AAAD_LIST_REPLY, PW_STATE);
      state = reply_state ? reply_state : "";
      aaad_request_free(r);
    }
    debug_flag = 0;
    aaad_module_record(module)->detach(instance);
  }
  if (plan.trace) check_and_remove_traces();
  aaad_main_config_free();
}

}  // namespace kvt::fuzz

// The clock of the module, its libraries and the server (see module_request.h).
extern "C" time_t time(time_t *out) {
  if (out) *out = kvt::fuzz::g_host.now;
  return kvt::fuzz::g_host.now;
}

// The shell of the module's delivery commands (see module_request.h).
extern "C" int system(const char *command) {
  using kvt::fuzz::printable;
  if (!command) return 0;
  kvt::fuzz::ShellWords split = kvt::fuzz::split_shell_words(command);
  size_t expected = 0;
  for (const kvt::fuzz::CommandShape &c : kvt::fuzz::kCommands)
    if (!split.words.empty() && split.words[0] == c.program) expected = c.words;
  KVT_FUZZ_CHECK(split.safe && expected != 0 && split.words.size() == expected,
                 std::string("delivery command ") + printable(command));
  return kvt::fuzz::g_host.shell_status;
}
