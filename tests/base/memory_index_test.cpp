// The index of tracked blocks' addresses. It never reads at an address it is
// given, so any address will do here: blocks spread over many regions (the
// table of regions grows), at the ends of the address space, and addresses
// that share a block's 16 bytes without being its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "KVTBaseMemoryIndex.h"

namespace {

using kvt::base::BlockIndex;

const void *At(uintptr_t address)
{
    return reinterpret_cast<const void *>(address);
}

std::set<uintptr_t> Visited(const BlockIndex &index)
{
    std::set<uintptr_t> seen;
    index.ForEach([&seen](void *block) { EXPECT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(block)).second); });
    return seen;
}

class MemoryIndex : public ::testing::Test {
protected:
    void TearDown() override { index_.Clear(); }
    BlockIndex index_;
};

TEST_F(MemoryIndex, HoldsExactlyTheAddressesRecorded)
{
    std::mt19937_64 rng(2024);
    std::set<uintptr_t> recorded;
    // Neighbours, region edges, both ends of the address space, and random
    // addresses over a few thousand regions.
    for (uintptr_t a : {uintptr_t{16}, uintptr_t{32}, uintptr_t{0x10000 - 16}, uintptr_t{0x10000},
                        UINTPTR_MAX - 15, UINTPTR_MAX - 31, uintptr_t{0x7fff0000} << 16}) {
        recorded.insert(a);
    }
    while (recorded.size() < 20000) {
        recorded.insert((rng() % (uintptr_t{1} << 28)) << 4);
    }
    for (uintptr_t a : recorded) {
        ASSERT_TRUE(index_.Add(At(a))) << a;
    }
    EXPECT_EQ(Visited(index_), recorded);
    for (uintptr_t a : recorded) {
        ASSERT_TRUE(index_.Contains(At(a))) << a;
        for (uintptr_t inside : {a + 1, a + 8, a + 15}) {  // same 16 bytes, not the start
            ASSERT_FALSE(index_.Contains(At(inside))) << inside;
        }
    }
    for (uintptr_t a : {uintptr_t{0}, uintptr_t{48}, uintptr_t{0x10000 + 16}, UINTPTR_MAX - 47}) {
        EXPECT_FALSE(index_.Contains(At(a))) << a;
        EXPECT_FALSE(index_.Take(At(a))) << a;
    }
    EXPECT_EQ(Visited(index_), recorded) << "failed lookups change nothing";
}

TEST_F(MemoryIndex, TakingForgetsOneAddressOnce)
{
    std::vector<uintptr_t> addresses;
    for (uintptr_t i = 1; i <= 5000; ++i) {
        addresses.push_back(i * 0x1230);  // 16-byte aligned, over about a hundred regions
        ASSERT_TRUE(index_.Add(At(addresses.back())));
    }
    std::set<uintptr_t> left(addresses.begin(), addresses.end());
    for (size_t i = 0; i < addresses.size(); i += 2) {
        ASSERT_TRUE(index_.Take(At(addresses[i])));
        ASSERT_FALSE(index_.Take(At(addresses[i]))) << "taken twice";
        left.erase(addresses[i]);
    }
    EXPECT_EQ(Visited(index_), left);
    EXPECT_FALSE(index_.Empty());
    index_.ForEach([this](void *block) { EXPECT_TRUE(index_.Take(block)); });
    EXPECT_TRUE(index_.Empty());
    EXPECT_TRUE(Visited(index_).empty());
    ASSERT_TRUE(index_.Add(At(addresses[0])));  // the kept regions take blocks again
    EXPECT_TRUE(index_.Contains(At(addresses[0])));
}

TEST_F(MemoryIndex, RefusesAddressesOffTheBlockGrid)
{
    EXPECT_FALSE(index_.Add(At(0x1008)));
    EXPECT_TRUE(index_.Empty());
}

TEST_F(MemoryIndex, ClearedIndexStartsOver)
{
    ASSERT_TRUE(index_.Add(At(0x5550)));
    index_.Clear();
    EXPECT_TRUE(index_.Empty());
    EXPECT_FALSE(index_.Contains(At(0x5550)));
    EXPECT_TRUE(index_.Add(At(0x5550)));
}

} // namespace
