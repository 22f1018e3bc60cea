// Base64 encode and decode of 1 MiB and of 64 bytes, beside OpenSSL's
// EVP_EncodeBlock and EVP_DecodeBlock, in one run. After the table it prints
// each pair's ratio, OpenSSL's time over ours: 1.0 or more meets the goal of
// being at least as fast. Each benchmark runs 9 times, interleaved at random
// with the others, and the ratio takes each side's fastest repetition, since
// noise on a shared machine only ever adds time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <openssl/evp.h>

#include "KVTBaseBase64.h"

namespace {

// A fixed seed gives every run, and both sides of each pair, the same bytes for a given size; each
// byte is the low eight bits of one 32-bit draw.
std::vector<unsigned char> RandomBytes(size_t n)
{
    std::mt19937 rng(42);
    std::vector<unsigned char> v(n);
    for (auto &b : v) {
        b = static_cast<unsigned char>(rng());
    }
    return v;
}

std::string EncodedText(const std::vector<unsigned char> &bytes)
{
    // The first call passes no output buffer and is used only for its return value, the length of
    // the string; the second call writes the text into that string.
    std::string text(KVTBaseBase64Encode(bytes.data(), bytes.size(), nullptr, 0), '\0');
    KVTBaseBase64Encode(bytes.data(), bytes.size(), text.data(), text.size());
    return text;
}

void SetBytes(benchmark::State &state, size_t perIteration)
{
    // Throughput is iterations times the bytes one iteration consumes. Both decode benchmarks
    // count the encoded text as their input, so our side and OpenSSL's side are measured on the
    // same basis.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

void BM_EncodeOurs(benchmark::State &state)
{
    const auto in = RandomBytes(static_cast<size_t>(state.range(0)));
    // The output is sized once, outside the timed loop, so only the encoding is measured.
    std::string out(KVTBaseBase64Encode(in.data(), in.size(), nullptr, 0), '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(KVTBaseBase64Encode(in.data(), in.size(), out.data(), out.size()));
        // ClobberMemory makes the writes into the output count as observed, so the compiler cannot
        // drop the call as dead work.
        benchmark::ClobberMemory();
    }
    SetBytes(state, in.size());
}

void BM_EncodeOpenSsl(benchmark::State &state)
{
    const auto in = RandomBytes(static_cast<size_t>(state.range(0)));
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends. For 1 MiB: (1048576 + 2) / 3 * 4 + 1 = 1398105; for 64 bytes: 66 / 3 * 4 + 1 = 89.
    std::vector<unsigned char> out((in.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
        benchmark::ClobberMemory();
    }
    SetBytes(state, in.size());
}

void BM_DecodeOurs(benchmark::State &state)
{
    const std::string text = EncodedText(RandomBytes(static_cast<size_t>(state.range(0))));
    std::vector<unsigned char> out(KVTBaseBase64Decode(text.data(), text.size(), nullptr, 0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(KVTBaseBase64Decode(text.data(), text.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    SetBytes(state, text.size());
}

void BM_DecodeOpenSsl(benchmark::State &state)
{
    const std::string text = EncodedText(RandomBytes(static_cast<size_t>(state.range(0))));
    // EVP_DecodeBlock writes three bytes for every four characters, padding included, so
    // text.size() / 4 * 3 is enough; three bytes are spare. For 88 characters of text this gives
    // 66 + 3 = 69.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), in, static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    SetBytes(state, text.size());
}

// These values also end the run names, as "/1048576" and "/64", which PrintRatios looks up by
// text.
constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kSmall = 64;

BENCHMARK(BM_EncodeOurs)->Arg(kMiB)->Arg(kSmall);
BENCHMARK(BM_EncodeOpenSsl)->Arg(kMiB)->Arg(kSmall);
BENCHMARK(BM_DecodeOurs)->Arg(kMiB)->Arg(kSmall);
BENCHMARK(BM_DecodeOpenSsl)->Arg(kMiB)->Arg(kSmall);

// Shows the usual table and keeps each benchmark's fastest time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Aggregate runs such as mean and median are skipped, as are runs with no iterations;
            // only single repetitions can yield the fastest time.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const std::string name = run.run_name.str();
                const double t = run.GetAdjustedRealTime();
                const auto it = times_.find(name);
                // With 9 repetitions a name arrives 9 times, and each arrival keeps the smaller of
                // the stored and the new time.
                if (it == times_.end() || t < it->second) {
                    times_[name] = t;
                }
            }
        }
    }

    void PrintRatios() const
    {
        std::printf("\nratio = OpenSSL time / our time (goal: >= 1.0)\n");
        for (const char *op : {"Encode", "Decode"}) {
            for (const char *size : {"1048576", "64"}) {
                // The size strings must spell kMiB and kSmall in decimal, or the lookup finds
                // nothing and the line is left out.
                const auto ours = times_.find(std::string("BM_") + op + "Ours/" + size);
                const auto theirs = times_.find(std::string("BM_") + op + "OpenSsl/" + size);
                // A pair is skipped silently when either side was filtered out of the run, or when
                // our time is zero. Example: OpenSSL 2.0 ms and ours 1.6 ms print 1.25.
                if (ours != times_.end() && theirs != times_.end() && ours->second > 0) {
                    std::printf("%s %8s bytes: %.2f\n", op, size, theirs->second / ours->second);
                }
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char **argv)
{
    // Defaults first, so that flags given on the command line win.
    std::vector<char *> args{argv[0]};
    // These strings must outlive args, which holds pointers into their buffers until main returns.
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    // The trailing null keeps argv[argc] null, as a C argv is; count was taken first, so argc does
    // not include it.
    args.push_back(nullptr);
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    // Initialize removes every flag it recognizes; anything left over is reported, and the run
    // stops with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed only after all runs, since times_ is complete only then.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
