// kvtrdbsync over generated source users (10k and 100k) beside LOAD DATA of
// the same rows into the same target table, each run as a child process:
// rows per second for both, their ratio with its spread over the repeats,
// and the peak memory (maximum resident set) of both. The synchroniser's
// peak should not grow with the number of users.
//
// Needs the test MariaDB: scripts/services DIR, then . DIR/env.sh, then
//   rdbsync_bench [repeats]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BaseTestSupport.h"
#include "program_config.h"
#include "program_db.h"
#include "program_process.h"
#include "SqlTestSupport.h"
#include "bench_args.h"
#include "bench_stats.h"

namespace {

using kvt::bench::Spread;
using kvt::progtest::Db;

constexpr const char *kSeed = "bench-seed";

struct Run {
    double seconds = 0;
    long peak_kb = 0;  // maximum resident set of the child
    int status = -1;
};

// Runs argv as a child with its output thrown away; its time and peak memory.
Run Measure(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    fflush(stdout);  // the child must not write this process's buffered lines again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kb = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// n source users, the same rows as a tab-separated file for LOAD DATA.
void Generate(Db &db, int n, const std::string &tsv)
{
    db.Run({"delete from kvtsrc.src_member", "set session max_recursive_iterations = 1000000",
            "insert into kvtsrc.src_member (login, passwd, dept, real_name, email) "
            "with recursive s(i) as (select 1 union all select i + 1 from s where i < " + std::to_string(n) + ") "
            "select concat('user', i), concat('pw-', i, '''x'), 'Network Operations', concat('Real Name ', i), "
            "concat('user', i, '@example.com') from s"});
    std::ofstream out(tsv);
    for (int i = 1; i <= n; ++i) {
        out << "user" << i << "\tpw-" << i << "'x\tNetwork Operations\tReal Name " << i << "\tuser" << i
            << "@example.com\n";
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? kvt::bench::CountArgument(argv[1], 1, "repeats") : 3;
    kvt::test::TempDir dir;
    Db db;
    db.Run({"delete from aaad_db_config where config_name = 'password_seed'",
            std::string("insert into aaad_db_config (config_name, config_value) values ('password_seed', '") + kSeed +
                "')"});
    const std::string config = kvt::progtest::RDBSyncConfig(dir.Path(), "log_level = 1\nsync_flag = 0\n");
    const std::string tsv = dir / "users.tsv";
    const std::string cnf = sqltest::RequiredEnv("KVT_MYSQL_CNF");
    const std::string load =
        "LOAD DATA LOCAL INFILE '" + tsv + "' INTO TABLE aaa_user (user_name, @pw, dept_name, user_real_name, "
        "user_email_address) SET user_password = aes_encrypt(@pw, '" + kSeed + "'), create_date = "
        "date_format(now(), '%Y%m%d%H%i%s'), change_date = create_date";

    printf("%-8s %-28s %-28s %-24s %-10s %-10s\n", "users", "kvtrdbsync rows/s", "LOAD DATA rows/s",
           "ratio (ours/peer)", "ours KiB", "peer KiB");
    long peaks[2] = {0, 0};
    int k = 0;
    for (const int n : {10000, 100000}) {
        Generate(db, n, tsv);
        std::vector<double> ours, peer, ratio;
        long our_peak = 0, peer_peak = 0;
        for (int r = 0; r < repeats; ++r) {
            db.Run({"delete from aaa_user"});
            const Run sync = Measure({kvt::progtest::Program("kvtrdbsync"), "-f", config});
            if (sync.status != 0) {
                fprintf(stderr, "kvtrdbsync failed (status %d); see %s/log\n", sync.status, dir.Path().c_str());
                return 1;
            }
            db.Run({"delete from aaa_user"});
            const Run bulk = Measure({"/usr/bin/mariadb", "--defaults-file=" + cnf, "--local-infile=1", "-ukvt",
                                      "-pkvtpass", "kvtdb", "-e", load});
            if (bulk.status != 0) {
                fprintf(stderr, "LOAD DATA failed (status %d)\n", bulk.status);
                return 1;
            }
            ours.push_back(n / sync.seconds);
            peer.push_back(n / bulk.seconds);
            ratio.push_back((n / sync.seconds) / (n / bulk.seconds));
            our_peak = std::max(our_peak, sync.peak_kb);
            peer_peak = std::max(peer_peak, bulk.peak_kb);
        }
        peaks[k++] = our_peak;
        printf("%-8d %-28s %-28s %-24s %-10ld %-10ld\n", n, Spread(ours).c_str(), Spread(peer).c_str(),
               Spread(ratio).c_str(), our_peak, peer_peak);
    }
    printf("kvtrdbsync peak memory at 100k / at 10k users: %.2f (goal: at most 1.20)\n",
           static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]));
    db.Run({"delete from kvtsrc.src_member", "delete from aaa_user"});
    return 0;
}
