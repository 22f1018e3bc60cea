// Tracked allocate and free beside plain malloc and free, with 10^5 blocks
// live: each step gives back one block from the middle of the set and takes a
// new one in its place, so the tracked side cannot profit from a short list.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "KVTBaseBit.h"
#include "KVTBaseMemory.h"

namespace {

constexpr size_t kLive = 100000;
constexpr size_t kStride = 7919;  // prime: visits every slot in a scattered order

template <typename Alloc, typename Free>
void Churn(benchmark::State &state, Alloc alloc, Free release)
{
    std::vector<void *> live(kLive);
    for (size_t i = 0; i < kLive; ++i) {
        live[i] = alloc(16 + i % 64);
    }
    size_t at = 0;
    for (auto _ : state) {
        release(live[at]);
        live[at] = alloc(16 + at % 64);
        benchmark::DoNotOptimize(live[at]);
        at = (at + kStride) % kLive;
    }
    for (void *p : live) {
        release(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainMallocFree(benchmark::State &state)
{
    Churn(state, [](size_t n) { return std::malloc(n); }, [](void *p) { std::free(p); });
}

void BM_TrackedMallocFree(benchmark::State &state)
{
    KVTBaseBitInit();
    KVTBaseMemoryInit();
    Churn(state, [](size_t n) { return KVTBaseMemoryMalloc(n); }, [](void *p) { KVTBaseMemoryFree(p); });
    KVTBaseMemoryFreeAll();
}

BENCHMARK(BM_PlainMallocFree);
BENCHMARK(BM_TrackedMallocFree);

} // namespace

BENCHMARK_MAIN();
