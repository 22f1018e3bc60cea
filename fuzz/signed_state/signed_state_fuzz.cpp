// The challenge State check (kvt::state_verify) on States, users and times
// from the input. Beside never failing on any State, it checks the promises
// of signed_state.h: a State verifies only as the exact text state_make gives
// for its user and time, a State made for the user verifies exactly while
// it is no older than the lifetime and not from the future, and the server
// that made States before (and keeps their tags) judges every State as
// another server of the site does.
//
// Input lines: state message, user (cut to a request attribute's length),
// now, lifetime, then the State (the rest).
#include <climits>
#include <string>

#include "aaad_host.h"
#include "fuzz_check.h"
#include "fuzz_text.h"
#include "signed_state.h"

namespace {

using kvt::fuzz::printable;

// A module instance with only its State key, keyed as a server with a
// password seed is.
OTPSQL_INST *new_keyed_instance() {
  aaad_log_set_stream(nullptr);
  auto *i = new OTPSQL_INST{};
  if (!kvt::state_key_init(i, "seed")) abort();
  return i;
}

// The instance that makes the States, which keeps their tags, and another
// of the same site, which makes none.
const OTPSQL_INST &keyed_instance() {
  static OTPSQL_INST *inst = new_keyed_instance();
  return *inst;
}
const OTPSQL_INST &site_instance() {
  static OTPSQL_INST *inst = new_keyed_instance();
  return *inst;
}

// The time a State text carries between its message's "|" and the next "|".
std::string time_field(const std::string &state, const std::string &message) {
  size_t from = message.size() + 1;
  size_t bar = state.find('|', from);
  return bar == std::string::npos ? std::string() : state.substr(from, bar - from);
}

void check_made_states(const OTPSQL_INST &inst, const std::string &message, const std::string &user, time_t now,
                       long lifetime) {
  for (long long age : {0LL, 1LL, static_cast<long long>(lifetime), lifetime + 1LL, -1LL}) {
    long long made = 0;
    if (__builtin_sub_overflow(static_cast<long long>(now), age, &made)) continue;
    std::string state = kvt::state_make(&inst, message.c_str(), user.c_str(), made);
    bool expected = made >= 0 && age >= 0 && age <= lifetime;
    KVT_FUZZ_CHECK(kvt::state_verify(&inst, message.c_str(), user.c_str(), state.c_str(), now, lifetime) == expected,
                   "State " + printable(state) + " at " + std::to_string(now) + ", lifetime " +
                       std::to_string(lifetime));
    KVT_FUZZ_CHECK(!kvt::state_verify(&inst, message.c_str(), (user + "x").c_str(), state.c_str(), now, lifetime),
                   "State " + printable(state) + " verified for another user");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const OTPSQL_INST &inst = keyed_instance();
  kvt::fuzz::TextInput in(data, size);
  // The request's texts end at their first NUL, as the server's do; a user
  // name is the text of a request attribute, so it fits one.
  std::string message(in.line()), user(in.line());
  message = message.c_str();
  user = std::string(user.c_str()).substr(0, MAX_STRING_LEN - 1);
  time_t now = kvt::fuzz::number_in(in.line(), 1700000000, LLONG_MIN, LLONG_MAX);
  // The lifetime is a setting of int range.
  long lifetime = kvt::fuzz::number_in(in.line(), 120, INT_MIN, INT_MAX);
  std::string state(in.rest());
  state = state.c_str();

  bool verifies = kvt::state_verify(&inst, message.c_str(), user.c_str(), state.c_str(), now, lifetime);
  KVT_FUZZ_CHECK(verifies == kvt::state_verify(&site_instance(), message.c_str(), user.c_str(), state.c_str(), now,
                                               lifetime),
                 "State " + printable(state) + " judged otherwise by the server that made States before");
  if (verifies) {
    std::string when = time_field(state, message);
    time_t made = kvt::fuzz::number_in(when, -1, 0, LLONG_MAX);
    KVT_FUZZ_CHECK(made >= 0 && kvt::state_make(&inst, message.c_str(), user.c_str(), made) == state,
                   "State " + printable(state) + " verified but was never made");
  }
  check_made_states(inst, message, user, now, lifetime);
  return 0;
}
