// Logins through both modules in the stand-in server beside the same
// statements sent by the MariaDB client alone, in one run against the test
// MariaDB (scripts/services), for four kinds of login (login_rig.h).
//
// Each round runs one login both ways, back to back and in turn first, so
// machine load and the database's state weigh on both alike. Only the
// login itself is timed: a token login's code is computed, and the code
// accepted before forgotten, ahead of the timer. Beside the rate of each
// side it prints the CPU time its thread spent per login in those very
// logins (user and system, the delivery command's own process not
// included, which both sides run alike).
//
//   login_bench [rounds] [repeats] [kind]   only the kinds whose name holds kind
//   login_bench [logins] count [kind]       instructions per login, under callgrind
//                                           (see count_login_instructions beside this)
//   login_bench [rounds] memory             logins against memory only (for a profiler)
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_stats.h"
#include "login_count.h"
#include "login_rig.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvt::bench::LoginInput;
using kvt::bench::LoginKind;
using kvt::bench::LoginRig;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string load_average() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// Wall time and thread CPU time of one side's logins in one repeat.
struct SideTimes {
  Clock::duration wall{};
  double cpu = 0;

  template <typename Login>
  void add(Login &&login) {
    double cpu0 = thread_cpu_seconds();
    auto t0 = Clock::now();
    login();
    wall += Clock::now() - t0;
    cpu += thread_cpu_seconds() - cpu0;
  }
};

void compare(LoginRig &rig, LoginKind &k, int rounds, int repeats) {
  std::vector<double> through, alone, ratio, modules_cpu, direct_cpu;
  int refused = 0;
  for (int r = 0; r < repeats; ++r) {
    SideTimes modules, direct;
    for (int i = 0; i < rounds; ++i) {
      const LoginInput in = rig.prepare(k, i);
      auto modules_login = [&] { modules.add([&] { refused += !rig.modules_login(k, in); }); };
      auto direct_login = [&] { direct.add([&] { rig.direct_login(k, in); }); };
      // Each side goes first in every other round, so neither always meets
      // the database as the other left it.
      if (i % 2) {
        direct_login();
        modules_login();
      } else {
        modules_login();
        direct_login();
      }
    }
    const double per_module = rounds / std::chrono::duration<double>(modules.wall).count();
    const double per_direct = rounds / std::chrono::duration<double>(direct.wall).count();
    through.push_back(per_module);
    alone.push_back(per_direct);
    ratio.push_back(per_module / per_direct);
    modules_cpu.push_back(modules.cpu / rounds * 1e6);
    direct_cpu.push_back(direct.cpu / rounds * 1e6);
  }
  using kvt::bench::Spread;
  printf("%-26s %-22s %-24s %-24s %-22s %s\n", k.name, Spread(ratio, "%.3f").c_str(), Spread(through, "%.1f").c_str(),
         Spread(alone, "%.1f").c_str(), Spread(modules_cpu, "%.1f").c_str(), Spread(direct_cpu, "%.1f").c_str());
  if (refused) printf("  (%d logins refused)\n", refused);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? kvt::bench::CountArgument(argv[1], 1, "rounds") : 500;
  const std::string mode = argc > 2 ? argv[2] : "";
  const bool memory_only = mode == "memory", count = mode == "count";
  const int repeats = argc > 2 && !memory_only && !count ? kvt::bench::CountArgument(argv[2], 1, "repeats") : 5;
  const std::string only = argc > 3 ? argv[3] : "";
  LoginRig rig;

  if (memory_only) {
    for (LoginKind &k : rig.kinds())
      for (int i = 0; i < rounds; ++i) rig.memory_login(k, rig.input(k, 0));
    return 0;
  }
  if (count) return kvt::bench::count_instructions(rig, rounds, only);

  printf("%d logins a repeat, %d repeats; median [min..max]; load average at start %s\n", rounds, repeats,
         load_average().c_str());
  printf("%-26s %-22s %-24s %-24s %-22s %s\n", "login", "ratio", "modules logins/s", "client alone logins/s",
         "modules CPU us/login", "client alone CPU us/login");
  for (LoginKind &k : rig.kinds())
    if (std::string(k.name).find(only) != std::string::npos) compare(rig, k, rounds, repeats);
  printf("load average at the end %s; goal: ratio >= 0.95\n", load_average().c_str());
  return 0;
}
