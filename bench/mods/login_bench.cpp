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
// included, which both sides run alike), and where a login's time goes:
// on the CPU, in the system, off the CPU waiting (for the database, or the
// delivery command), with the number of waits.
//
//   login_bench [rounds] [repeats] [kind]   only the kinds whose name holds kind
//   login_bench [logins] count [kind]       instructions per login, under callgrind
//                                           (see count_login_instructions beside this)
//   login_bench [rounds] modules|client [kind]   one side's logins only (for a
//                                           profiler or strace beside the other side)
//   login_bench [rounds] memory             logins against memory only (for a profiler)
#include <stdlib.h>
#include <sys/resource.h>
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

// What one side's logins took in one repeat: wall time, the thread's CPU
// time (user and system), and the times it gave up the CPU to wait.
struct SideTimes {
  Clock::duration wall{};
  double cpu = 0, user = 0, system = 0, waits = 0;

  template <typename Login>
  void add(Login &&login) {
    struct rusage u0 {}, u1 {};
    getrusage(RUSAGE_THREAD, &u0);
    double cpu0 = thread_cpu_seconds();
    auto t0 = Clock::now();
    login();
    wall += Clock::now() - t0;
    cpu += thread_cpu_seconds() - cpu0;
    getrusage(RUSAGE_THREAD, &u1);
    user += seconds(u1.ru_utime) - seconds(u0.ru_utime);
    system += seconds(u1.ru_stime) - seconds(u0.ru_stime);
    waits += static_cast<double>(u1.ru_nvcsw - u0.ru_nvcsw);
  }
  static double seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
};

// Per login, in microseconds (waits as a count), one value a repeat.
struct SideFigures {
  std::vector<double> rate, wall, cpu, user, system, off_cpu, waits;

  void add(const SideTimes &t, int rounds) {
    const double wall_s = std::chrono::duration<double>(t.wall).count();
    rate.push_back(rounds / wall_s);
    wall.push_back(wall_s / rounds * 1e6);
    cpu.push_back(t.cpu / rounds * 1e6);
    // getrusage splits the thread's time between user and system only
    // roughly: the split is scaled to the exact total.
    const double split = t.user + t.system > 0 ? t.cpu / (t.user + t.system) : 0;
    user.push_back(t.user * split / rounds * 1e6);
    system.push_back(t.system * split / rounds * 1e6);
    off_cpu.push_back((wall_s - t.cpu) / rounds * 1e6);
    waits.push_back(t.waits / rounds);
  }
};

struct KindFigures {
  std::string name;
  std::vector<double> ratio;
  SideFigures modules, direct;
};

KindFigures compare(LoginRig &rig, LoginKind &k, int rounds, int repeats) {
  KindFigures f{k.name, {}, {}, {}};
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
    f.modules.add(modules, rounds);
    f.direct.add(direct, rounds);
    f.ratio.push_back(f.modules.rate.back() / f.direct.rate.back());
  }
  using kvt::bench::Spread;
  printf("%-26s %-22s %-24s %-24s %-22s %s\n", k.name, Spread(f.ratio, "%.3f").c_str(),
         Spread(f.modules.rate, "%.1f").c_str(), Spread(f.direct.rate, "%.1f").c_str(),
         Spread(f.modules.cpu, "%.1f").c_str(), Spread(f.direct.cpu, "%.1f").c_str());
  if (refused) printf("  (%d logins refused)\n", refused);
  return f;
}

// Where a login's time goes on each side.
void print_breakdown(const std::vector<KindFigures> &kinds) {
  using kvt::bench::Median;
  printf("\nper login, median of the repeats: wall, CPU (user, system), off the CPU, voluntary waits\n");
  printf("%-26s %-13s %9s %9s %9s %9s %9s %7s\n", "login", "side", "wall us", "CPU us", "user us", "system us",
         "off us", "waits");
  for (const KindFigures &f : kinds)
    for (const auto &[side, s] : {std::pair<const char *, const SideFigures &>{"modules", f.modules},
                                  {"client alone", f.direct}})
      printf("%-26s %-13s %9.1f %9.1f %9.1f %9.1f %9.1f %7.2f\n", f.name.c_str(), side, Median(s.wall),
             Median(s.cpu), Median(s.user), Median(s.system), Median(s.off_cpu), Median(s.waits));
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? kvt::bench::CountArgument(argv[1], 1, "rounds") : 500;
  const std::string mode = argc > 2 ? argv[2] : "";
  const bool memory_only = mode == "memory", count = mode == "count";
  const bool one_side = mode == "modules" || mode == "client";
  const int repeats =
      argc > 2 && !memory_only && !count && !one_side ? kvt::bench::CountArgument(argv[2], 1, "repeats") : 5;
  const std::string only = argc > 3 ? argv[3] : "";
  LoginRig rig;

  if (memory_only) {
    for (LoginKind &k : rig.kinds())
      for (int i = 0; i < rounds; ++i) rig.memory_login(k, rig.input(k, 0));
    return 0;
  }
  if (count) return kvt::bench::count_instructions(rig, rounds, only);
  if (one_side) {
    int refused = 0;
    for (LoginKind &k : rig.kinds()) {
      if (std::string(k.name).find(only) == std::string::npos) continue;
      for (int i = 0; i < rounds; ++i) {
        const LoginInput in = rig.prepare(k, i);
        if (mode == "modules")
          refused += !rig.modules_login(k, in);
        else
          rig.direct_login(k, in);
      }
    }
    if (refused) printf("%d logins refused\n", refused);
    return refused ? 1 : 0;
  }

  printf("%d logins a repeat, %d repeats; median [min..max]; load average at start %s\n", rounds, repeats,
         load_average().c_str());
  printf("%-26s %-22s %-24s %-24s %-22s %s\n", "login", "ratio", "modules logins/s", "client alone logins/s",
         "modules CPU us/login", "client alone CPU us/login");
  std::vector<KindFigures> figures;
  for (LoginKind &k : rig.kinds())
    if (std::string(k.name).find(only) != std::string::npos) figures.push_back(compare(rig, k, rounds, repeats));
  print_breakdown(figures);
  printf("load average at the end %s; goal: ratio >= 0.95\n", load_average().c_str());
  return 0;
}
