// A login as the request targets read it from their input: settings of the
// server and of the module, the database's scripted answers, and up to four
// requests that the stand-in server runs in turn. One line per item, its
// first word naming it; values may write any byte as \xHH.
//
//   debug                       the server's debug_flag on
//   server <key> <value>        a main setting or "messages.<cause>" template
//   set <key> <value>           a module setting (statements, the handle pool,
//                               the token defaults: plan_settings.cpp lists them)
//   select <result>             the next select answers result (0 ok, 1 lost
//                               connection, else an error) with the rows below
//   row <cell>|<cell>|...       a row of the last select; "\N" is NULL, as
//                               are the cells left out
//   result <call> <n>           queued answer of "init", "query", "fetch" or
//                               "affected" (affected rows)
//   shell <status>              what the shell answers for a delivery command
//   token <serial> <hex key> <period> <digits> <algorithm> <drift> [result]
//                               a token the OTP server's agent knows beside
//                               its own (support/module_request.cpp); a line
//                               the agent cannot read spoils its whole file
//   trace <n>                   the module's SQL trace on, into trace file
//                               name n (module_request.cpp)
//   request                     starts a request; then, for it:
//     pair <attribute> <value>  a request attribute
//     control <attribute> <v>   a control item (Cleartext-Password, Auth-Type)
//     state previous            the State the previous reply carried
//     find_user <0|1>, user_type <none|default|onepass|digest|n>,
//     nas_table <id>, field <user field> <value>, source <address>,
//     sockfd <n>, time <seconds after the start: the clock of the module
//     and the server while the request runs>,
//     verdict <accept|reject|challenge|none|n>   the reply code before the modules
//
// Unknown lines are skipped; counts are bounded so that one input stays quick.
#ifndef KVT_FUZZ_REQUEST_PLAN_H
#define KVT_FUZZ_REQUEST_PLAN_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvt::fuzz {

// Columns of every row the database answers: a statement's rows all have its
// width, and no statement of the modules selects more. Cells a row leaves
// out are NULL.
inline constexpr size_t kRowWidth = 16;

using Cells = std::vector<std::optional<std::string>>;
using Texts = std::vector<std::pair<std::string, std::string>>;

struct SelectAnswer {
  int result = 0;
  std::vector<Cells> rows;
};

struct PlannedRequest {
  Texts pairs;
  Texts control;
  Texts fields;
  bool previous_state = false;
  int find_user = 1;
  int user_type = 1;  // USER_TYPE_NONE
  std::string nas_table;
  std::optional<std::string> source;
  int sockfd = 0;
  long long time = 0;
  unsigned verdict = 0;
};

struct RequestPlan {
  bool debug = false;
  Texts server;
  Texts module;
  std::vector<SelectAnswer> selects;
  std::vector<std::pair<std::string, int>> results;
  int shell_status = 0;
  std::vector<std::string> agent_tokens;
  std::optional<int> trace;
  std::vector<PlannedRequest> requests;
};

RequestPlan read_plan(std::string_view text);

}  // namespace kvt::fuzz

#endif
