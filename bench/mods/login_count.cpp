/*
 * Counts the instructions of logins under callgrind. For each kind whose name holds the filter, it
 * runs the logins through the modules and then by the client alone, and each side ends in a dump
 * of its own. The process's exit status tells whether any login was refused.
 */
#include "login_count.h"

#include <cstdio>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define KVT_HAVE_CALLGRIND 1
#else
#define KVT_HAVE_CALLGRIND 0
#endif

namespace kvt::bench {
namespace {

// Logins made before counting, so that no first-use cost (a handle's first
// statement, a page touched first) is counted as a login's.
constexpr int kWarmUp = 2;

#if KVT_HAVE_CALLGRIND
template <typename Login>
int count_side(LoginRig &rig, const LoginKind &k, int logins, const char *side, Login &&login) {
  int refused = 0;
  for (int i = 0; i < kWarmUp; ++i) refused += !login(rig.prepare(k, i));
  for (int i = 0; i < logins; ++i) {
    const LoginInput in = rig.prepare(k, i);
    // Collection is toggled only around the login itself, so the database update, OTP scripting
    // and code computation of prepare fall outside the count.
    CALLGRIND_TOGGLE_COLLECT;
    refused += !login(in);
    CALLGRIND_TOGGLE_COLLECT;
  }
  const std::string name = std::string(k.name) + " | " + side;
  CALLGRIND_DUMP_STATS_AT(name.c_str());
  printf("%s: %d logins counted\n", name.c_str(), logins);
  return refused;
}
#endif

}  // namespace

int count_instructions(LoginRig &rig, int logins, const std::string &only) {
#if KVT_HAVE_CALLGRIND
  if (!RUNNING_ON_VALGRIND) {
    fprintf(stderr, "login_bench: count runs under callgrind: use bench/mods/count_login_instructions\n");
    return 2;
  }
  int refused = 0;
  for (LoginKind &k : rig.kinds()) {
    if (std::string(k.name).find(only) == std::string::npos) continue;
    refused += count_side(rig, k, logins, "modules", [&](const LoginInput &in) { return rig.modules_login(k, in); });
    // The client alone reports no refusal, so its logins always count as accepted.
    refused += count_side(rig, k, logins, "client alone", [&](const LoginInput &in) {
      rig.direct_login(k, in);
      return true;
    });
  }
  if (refused) printf("%d logins refused\n", refused);
  return refused ? 1 : 0;
#else
  (void)rig, (void)logins, (void)only;
  fprintf(stderr, "login_bench: built without valgrind's callgrind.h: cannot count instructions\n");
  return 2;
#endif
}

}  // namespace kvt::bench
