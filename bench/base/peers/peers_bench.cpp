// The base library beside its peers, every row in one run: digests against
// OpenSSL, the hash table and the tree against the standard containers,
// Korean conversion against glibc's iconv, tracked memory against malloc.
// Each row runs both sides once to warm up, then N repetitions (7 unless the
// first argument says otherwise, at least 5) with the two sides taking turns
// to go first; a repetition's ratio is the peer's time over ours, and the row
// shows the median ratio with the lowest and highest, since one figure from a
// shared machine proves nothing. A second argument keeps only the rows whose
// name contains it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KVTBaseBit.h"
#include "KVTBaseMemory.h"
#include "PeerRow.h"
#include "bench_args.h"
#include "bench_stats.h"

namespace {

using kvt::bench::Median;
using kvt::bench::PeerRow;

struct Result {
    double median, low, high;   // ratios
    double oursPerOp, peerPerOp; // median seconds per operation
};

Result Measure(const PeerRow &row, int repeats)
{
    row.ours();
    row.peer();
    std::vector<double> ratios, ours, peer;
    for (int r = 0; r < repeats; ++r) {
        double o = 0;
        double p = 0;
        if (r % 2 == 0) {
            o = row.ours();
            p = row.peer();
        } else {
            p = row.peer();
            o = row.ours();
        }
        ratios.push_back(p / o);
        ours.push_back(o / row.operations);
        peer.push_back(p / row.operations);
    }
    return {Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
            *std::max_element(ratios.begin(), ratios.end()), Median(ours), Median(peer)};
}

std::string Duration(double seconds)
{
    char text[32];
    if (seconds >= 1e-3) {
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    } else if (seconds >= 1e-6) {
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    }
    return text;
}

std::string FirstLine(const char *path, const char *prefix)
{
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        return "?";
    }
    char line[8192];  // a flags line runs past a thousand characters
    std::string found = "?";
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, prefix, std::strlen(prefix)) == 0) {
            found = line;
            found.erase(found.find_last_not_of('\n') + 1);
            break;
        }
    }
    std::fclose(f);
    return found;
}

void PrintMachine(const char *when)
{
    const std::string flags = FirstLine("/proc/cpuinfo", "flags");
    std::printf("%s: %s; %u CPUs; SHA extensions %s; load average %s\n", when,
                FirstLine("/proc/cpuinfo", "model name").c_str(), std::thread::hardware_concurrency(),
                flags.find(" sha_ni") != std::string::npos ? "present" : "absent",
                FirstLine("/proc/loadavg", "").c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const int repeats = argc > 1 ? kvt::bench::CountArgument(argv[1], 5, "repetitions") : 7;
    const char *filter = argc > 2 ? argv[2] : "";
    KVTBaseBitInit();
    KVTBaseMemoryInit();

    std::vector<PeerRow> rows;
    for (auto area : {kvt::bench::DigestRows, kvt::bench::ContainerRows, kvt::bench::KoreanRows,
                      kvt::bench::MemoryRows}) {
        for (PeerRow &row : area()) {
            if (row.name.find(filter) != std::string::npos) {
                rows.push_back(std::move(row));
            }
        }
    }
    PrintMachine("start");
    std::printf("ratio = peer's time / ours, median of %d repetitions (lowest..highest)\n\n", repeats);
    std::printf("%-62s %5s  %-20s %4s  %10s %10s\n", "row", "goal", "ratio", "met", "ours/op", "peer/op");
    int unmet = 0;
    int goals = 0;
    for (const PeerRow &row : rows) {
        const Result r = Measure(row, repeats);
        char ratio[64];
        std::snprintf(ratio, sizeof ratio, "%.2f (%.2f..%.2f)", r.median, r.low, r.high);
        char goal[16] = "-";
        const char *met = "-";
        if (row.goal > 0) {
            std::snprintf(goal, sizeof goal, "%.2f", row.goal);
            met = r.median >= row.goal ? "yes" : "NO";
            unmet += r.median >= row.goal ? 0 : 1;
            ++goals;
        }
        std::printf("%-62s %5s  %-20s %4s  %10s %10s\n", row.name.c_str(), goal, ratio, met,
                    Duration(r.oursPerOp).c_str(), Duration(r.peerPerOp).c_str());
        std::fflush(stdout);
    }
    std::printf("\n");
    PrintMachine("end");
    std::printf("%d of %d rows with a goal below it\n", unmet, goals);
    KVTBaseMemoryFreeAll();
    return 0;
}
