// One row of the peer benchmark: a piece of work done our way and the peer's
// way, each timed by itself, and the least ratio (peer's time / ours) that
// meets the row's goal.
#ifndef KVT_BENCH_PEER_ROW_H
#define KVT_BENCH_PEER_ROW_H

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvt::bench {

// Runs one repetition of a side and answers the seconds of its timed part;
// set-up and clean-up that the row does not measure stay outside the clock.
using TimedRun = std::function<double()>;

struct PeerRow {
    std::string name;      // what is measured and against whom
    double goal;           // least ratio that meets the goal; 0 for none
    double operations;     // operations per repetition, for the time per operation
    TimedRun ours;
    TimedRun peer;
};

// Seconds spent in work().
template <typename Work>
double Seconds(Work &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A row's data, made when a run first needs it: rows left out by the filter
// cost nothing. Copies share the one value.
template <typename T>
class Lazy {
public:
    explicit Lazy(std::function<T()> make) : state_(std::make_shared<State>(State{std::move(make), {}})) {}
    const T &operator*() const
    {
        if (!state_->value) {
            state_->value.emplace(state_->make());
        }
        return *state_->value;
    }
    const T *operator->() const { return &**this; }

private:
    struct State {
        std::function<T()> make;
        std::optional<T> value;
    };
    std::shared_ptr<State> state_;
};

// Keeps the compiler from dropping work whose result is not otherwise used.
inline void Keep(const void *result)
{
    asm volatile("" : : "r"(result) : "memory");
}

// The rows of each area.
std::vector<PeerRow> DigestRows();
std::vector<PeerRow> ContainerRows();
std::vector<PeerRow> KoreanRows();
std::vector<PeerRow> MemoryRows();

} // namespace kvt::bench

#endif
