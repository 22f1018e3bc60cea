// Log lines per second to a file through KVTBaseErrLogPrint (which opens,
// appends and closes the file for every line) beside fprintf of the same
// lines, time and level text included, to a file held open.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "KVTBaseErrLog.h"

namespace {

std::string ScratchFile(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

void BM_FprintfLine(benchmark::State &state)
{
    const std::string file = ScratchFile("kvt-bench-fprintf");
    FILE *fp = std::fopen(file.c_str(), "a");
    for (auto _ : state) {
        const time_t now = time(nullptr);
        char stamp[32];
        ctime_r(&now, stamp);
        stamp[24] = '\0';
        std::fprintf(fp, "%s : [INFO] KVTNasChkDoAction: nas[%s] check result[%d]\n", stamp, "192.0.2.10", 0);
    }
    std::fclose(fp);
    unlink(file.c_str());
    state.SetItemsProcessed(state.iterations());
}

void BM_ErrLogLine(benchmark::State &state)
{
    const std::string file = ScratchFile("kvt-bench-errlog");
    KVTBaseErrLogConfInit("bench", KVT_BASE_ERR_LOG_DEST_FILES, KVT_BASE_ERR_LOG_LEVEL_INFO, file.c_str(), 0,
                          nullptr, 0, nullptr, 0);
    for (auto _ : state) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO, "KVTNasChkDoAction: nas[%s] check result[%d]", "192.0.2.10",
                           0);
    }
    KVTBaseErrLogConfFinal();
    unlink(file.c_str());
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FprintfLine);
BENCHMARK(BM_ErrLogLine);

} // namespace

BENCHMARK_MAIN();
