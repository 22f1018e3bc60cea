// The two compression engines behind the digests: the one with the CPU's SHA
// extensions gives the portable one's states for the same blocks from any
// state, and the same last blocks for every count of held bytes whatever the
// buffer holds past them. The engine in use follows the CPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KVTBaseShaEngine.h"

namespace {

using kvt::base::sha::kExtensions;
using kvt::base::sha::kPortable;

bool KernelSaysShaNi()
{
    // Without /proc/cpuinfo this answers false, so the test then expects the library to report no
    // extensions.
    FILE *f = std::fopen("/proc/cpuinfo", "r");
    if (f == nullptr) {
        return false;
    }
    char line[8192];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        // The leading space makes sha_ni match only as the start of a flag on the flags line.
        found = std::strncmp(line, "flags", 5) == 0 && std::strstr(line, " sha_ni") != nullptr;
    }
    std::fclose(f);
    return found;
}

TEST(ShaEngine, ChoiceFollowsTheCpu)
{
    EXPECT_EQ(kvt::base::sha::CpuHasShaExtensions(), KernelSaysShaNi());
    // Forcing is switched off at the start and again at the end, so the choice other tests see
    // follows the CPU.
    kvt::base::sha::ForcePortable(false);
    EXPECT_EQ(&kvt::base::sha::CurrentEngine(), kvt::base::sha::CpuHasShaExtensions() ? &kExtensions : &kPortable);
    kvt::base::sha::ForcePortable(true);
    EXPECT_EQ(&kvt::base::sha::CurrentEngine(), &kPortable);
    kvt::base::sha::ForcePortable(false);
}

class ShaEngines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without the extensions there is only the portable engine to compare against itself.
        if (!kvt::base::sha::CpuHasShaExtensions()) {
            GTEST_SKIP() << "this CPU has no SHA extensions";
        }
    }
    std::vector<unsigned char> Bytes(size_t n)
    {
        std::vector<unsigned char> v(n);
        for (auto &b : v) {
            b = static_cast<unsigned char>(rng_());
        }
        return v;
    }
    std::vector<uint32_t> Words(size_t n)
    {
        std::vector<uint32_t> v(n);
        for (auto &w : v) {
            w = static_cast<uint32_t>(rng_());
        }
        return v;
    }
    // Two 32-bit draws make a 64-bit bit count, so counts above 32 bits are tried as well.
    uint64_t Bits() { return static_cast<uint64_t>(rng_()) << 32 | static_cast<uint32_t>(rng_()); }

    // A fixed seed makes every block and state repeatable between runs.
    std::mt19937 rng_{1804};
};

TEST_F(ShaEngines, SameStatesForTheSameBlocks)
{
    for (size_t count = 1; count <= 9; ++count) {
        for (int round = 0; round < 20; ++round) {
            // Counts from 1 to 9 give both engines multi-block runs of different lengths over the
            // same bytes.
            const std::vector<unsigned char> blocks = Bytes(64 * count);
            // Both engines start from the same random state rather than the standard initial one,
            // so any state is tried.
            std::vector<uint32_t> portable = Words(8);
            std::vector<uint32_t> extensions = portable;
            kPortable.sha1(portable.data(), blocks.data(), count);
            kExtensions.sha1(extensions.data(), blocks.data(), count);
            ASSERT_EQ(portable, extensions) << "SHA-1, " << count << " blocks";
            // The SHA-256 pass starts from whatever state the SHA-1 pass left, which is still the
            // same for both engines.
            kPortable.sha256(portable.data(), blocks.data(), count);
            kExtensions.sha256(extensions.data(), blocks.data(), count);
            ASSERT_EQ(portable, extensions) << "SHA-256, " << count << " blocks";
        }
    }
}

TEST_F(ShaEngines, SameLastBlocksForEveryHeldCount)
{
    for (uint32_t held = 0; held < 64; ++held) {
        for (int round = 0; round < 10; ++round) {
            // Round 0 uses the bit count that matches held; the other rounds use counts unrelated
            // to held, which the engines must still agree on.
            const uint64_t bits = round == 0 ? 8 * held : Bits();
            // SHA-1 keeps bytes; past the held ones lies whatever was there.
            const std::vector<unsigned char> buffer = Bytes(64);
            std::vector<uint32_t> portable = Words(5);
            std::vector<uint32_t> extensions = portable;
            kPortable.sha1Last(portable.data(), buffer.data(), held, bits);
            kExtensions.sha1Last(extensions.data(), buffer.data(), held, bits);
            ASSERT_EQ(portable, extensions) << "SHA-1, " << held << " bytes held";
            // SHA-256 keeps words that are zero past the held bytes.
            std::vector<uint32_t> words = Words(16);
            for (uint32_t at = held; at < 64; ++at) {
                // Words are big-endian, so byte at sits (24 - 8 * (at % 4)) bits up in word at /
                // 4; for example at = 5 clears bits 16 to 23 of word 1.
                words[at / 4] &= ~(0xFFu << (24 - 8 * (at % 4)));
            }
            portable = Words(8);
            extensions = portable;
            kPortable.sha256Last(portable.data(), words.data(), held, bits);
            kExtensions.sha256Last(extensions.data(), words.data(), held, bits);
            ASSERT_EQ(portable, extensions) << "SHA-256, " << held << " bytes held";
        }
    }
}

} // namespace
