// Tracked allocate and free beside malloc and free with 10^3, 10^4 and 10^5
// blocks live: each step gives back one block from a scattered place in the
// set and takes a new one in its place, sizes 16 to 79 bytes. Filling the set
// and emptying it stay outside the clock.
#include <cstdlib>
#include <string>
#include <vector>

#include "KVTBaseMemory.h"
#include "PeerRow.h"

namespace kvt::bench {

namespace {

constexpr size_t kStride = 7919;  // prime: visits every place in a scattered order
constexpr int kSteps = 500000;

template <typename Alloc, typename Release>
TimedRun Churn(size_t live, Alloc alloc, Release release)
{
    return [live, alloc, release] {
        std::vector<void *> blocks(live);
        for (size_t i = 0; i < live; ++i) {
            blocks[i] = alloc(16 + i % 64);
        }
        size_t at = 0;
        const double seconds = Seconds([&] {
            for (int step = 0; step < kSteps; ++step) {
                release(blocks[at]);
                blocks[at] = alloc(16 + at % 64);
                Keep(blocks[at]);
                at = (at + kStride) % live;
            }
        });
        for (void *p : blocks) {
            release(p);
        }
        return seconds;
    };
}

} // namespace

std::vector<PeerRow> MemoryRows()
{
    std::vector<PeerRow> rows;
    for (size_t live : {size_t{1000}, size_t{10000}, size_t{100000}}) {
        rows.push_back({"tracked allocate + free, " + std::to_string(live) + " live blocks, vs malloc + free", 0.5,
                        kSteps, Churn(live, KVTBaseMemoryMalloc, KVTBaseMemoryFree),
                        Churn(live, std::malloc, std::free)});
    }
    return rows;
}

} // namespace kvt::bench
