/*
 * Turns a plan text into a RequestPlan, one line at a time. read_plan takes each line's first word
 * as its keyword and tries it first as a head line (settings, database answers, shell, agent
 * tokens, trace), then as a line of the newest request. Head lines therefore count wherever they
 * stand, even between requests. Every list has a cap from the constants below, so an overlong
 * input only stops growing the plan.
 */
#include "request_plan.h"

#include "fuzz_text.h"

namespace kvt::fuzz {
namespace {

// A fifth "request" line ends the reading, so nothing after it counts.
constexpr size_t kMaxRequests = 4;
constexpr size_t kMaxSelects = 8;
constexpr size_t kMaxRows = 4;
constexpr size_t kMaxTexts = 16;

struct Name {
  const char *name;
  int value;
};

constexpr Name kUserTypes[] = {{"none", 1}, {"default", 2}, {"onepass", 3}, {"digest", 4}};
constexpr Name kVerdicts[] = {{"none", 0}, {"accept", 2}, {"reject", 3}, {"challenge", 11}};

// A name from the table gives its value; any other text goes to number_in with the table's first
// value as the default. For example, "challenge" gives 11, while "bogus" as a verdict reaches
// number_in with default 0.
template <size_t N>
long long named_or_number(const Name (&names)[N], std::string_view text, long long lo, long long hi) {
  for (const Name &n : names)
    if (text == n.name) return n.value;
  return number_in(text, names[0].value, lo, hi);
}

// The first word of text (up to a blank); text keeps what follows that blank.
std::string_view word(std::string_view &text) {
  // For example, "set otp_type 3" gives "set" and leaves "otp_type 3"; a line without a blank
  // gives the whole line and leaves an empty rest.
  size_t blank = text.find(' ');
  std::string_view first = text.substr(0, blank);
  text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  return first;
}

void add_text(Texts &texts, std::string_view rest) {
  // The cap is checked here for every caller, so a seventeenth server, set, pair, control or field
  // line is dropped.
  if (texts.size() >= kMaxTexts) return;
  // The key is taken as written, with no unescaping; only the value may carry \xHH bytes.
  std::string key(word(rest));
  texts.emplace_back(key, unescape(rest));
}

Cells cells_of(std::string_view text) {
  Cells cells;
  // At most kRowWidth cells are read; text after the sixteenth bar is ignored. For example,
  // "a|\N|b" gives "a", NULL and "b", and the columns it leaves out stay absent.
  while (cells.size() < kRowWidth) {
    size_t bar = text.find('|');
    std::string_view cell = text.substr(0, bar);
    if (cell == "\\N") cells.emplace_back(std::nullopt);
    else cells.emplace_back(unescape(cell));
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return cells;
}

// A line of the plan's head; false when it is not one.
bool head_line(RequestPlan &plan, std::string_view keyword, std::string_view rest) {
  if (keyword == "debug") {
    plan.debug = true;
  } else if (keyword == "server") {
    add_text(plan.server, rest);
  } else if (keyword == "set") {
    add_text(plan.module, rest);
  } else if (keyword == "select") {
    if (plan.selects.size() < kMaxSelects) plan.selects.push_back({static_cast<int>(number_in(rest, 0, -2, 2)), {}});
  } else if (keyword == "row") {
    // A row before any select opens a select with result 0, so it is not lost.
    if (plan.selects.empty()) plan.selects.push_back({});
    if (plan.selects.back().rows.size() < kMaxRows) plan.selects.back().rows.push_back(cells_of(rest));
  } else if (keyword == "result") {
    std::string call(word(rest));
    if (plan.results.size() < kMaxTexts) plan.results.emplace_back(call, number_in(rest, 0, -2, 2));
  } else if (keyword == "shell") {
    plan.shell_status = static_cast<int>(number_in(rest, 0, -1, 0xFFFF));
  } else if (keyword == "token") {
    if (plan.agent_tokens.size() < kMaxTexts) plan.agent_tokens.emplace_back(rest);
  } else if (keyword == "trace") {
    plan.trace = static_cast<int>(number_in(rest, 0, 0, 255));
  } else {
    return false;
  }
  return true;
}

void request_line(PlannedRequest &r, std::string_view keyword, std::string_view rest) {
  if (keyword == "pair") {
    if (r.pairs.size() < kMaxTexts) add_text(r.pairs, rest);
  } else if (keyword == "control") {
    add_text(r.control, rest);
  } else if (keyword == "field") {
    add_text(r.fields, rest);
  } else if (keyword == "state") {
    // Only the exact word "previous" sets it; any other text clears it again.
    r.previous_state = rest == "previous";
  } else if (keyword == "find_user") {
    r.find_user = static_cast<int>(number_in(rest, 1, 0, 1));
  } else if (keyword == "user_type") {
    r.user_type = static_cast<int>(named_or_number(kUserTypes, rest, -1, 8));
  } else if (keyword == "nas_table") {
    r.nas_table = unescape(rest);
  } else if (keyword == "source") {
    // Unlike nas_table, the address is kept raw, without unescaping.
    r.source = std::string(rest);
  } else if (keyword == "sockfd") {
    r.sockfd = static_cast<int>(number_in(rest, 0, -1, 1));
  } else if (keyword == "time") {
    r.time = number_in(rest, 0, -100000000, 100000000);
  } else if (keyword == "verdict") {
    r.verdict = static_cast<unsigned>(named_or_number(kVerdicts, rest, 0, 255));
  }
}

}  // namespace

RequestPlan read_plan(std::string_view text) {
  RequestPlan plan;
  TextInput in(reinterpret_cast<const uint8_t *>(text.data()), text.size());
  while (!in.done()) {
    std::string_view rest = in.line();
    std::string_view keyword = word(rest);
    if (keyword == "request") {
      if (plan.requests.size() >= kMaxRequests) break;
      plan.requests.emplace_back();
    } else if (!head_line(plan, keyword, rest) && !plan.requests.empty()) {
      request_line(plan.requests.back(), keyword, rest);
    }
  }
  return plan;
}

}  // namespace kvt::fuzz
