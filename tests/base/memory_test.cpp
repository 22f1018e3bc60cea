// Tracked memory: totals, groups, the printed table, and giving blocks back
// in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "KVTBaseBit.h"
#include "KVTBaseMemory.h"
#include "TrackedMemory.h"

namespace {

// Short aliases for the table helpers, so each expectation is the printed table built piece by
// piece. It is a head with the group count and the total of all blocks, then each group's section,
// then the plain heading with its block count, then one line per plain block.
const auto Table = kvt::test::TrackedTable;
const auto Block = kvt::test::TableBlock;
const auto Header = kvt::test::TableHead;
const auto Plain = kvt::test::TablePlain;
// Thirty-one '=' signs; in the expected texts each group's section starts with this rule, followed
// by its grpId, totMem and noOfMem lines.
const std::string kEqualsRule(31, '=');

class Memory : public ::testing::Test {
protected:
    // Each test starts from an empty table, and TearDown releases whatever a test still holds, so
    // a test need not give every block back.
    void SetUp() override
    {
        KVTBaseBitInit();
        KVTBaseMemoryInit();
    }
    void TearDown() override { KVTBaseMemoryFreeAll(); }
};

TEST_F(Memory, EmptyTable)
{
    // With nothing held, the table is just a head with zero groups and a zero total, plus an empty
    // plain heading.
    EXPECT_EQ(Table(), Header(0, 0) + Plain(0));
}

TEST_F(Memory, GivingBackTheFirstOfTwo)
{
    void *a = KVTBaseMemoryMalloc(10);
    void *b = KVTBaseMemoryMalloc(20);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Giving back the first of two blocks must leave the list intact: the 20-byte block is the
    // only line left, and the total drops from 30 to 20.
    EXPECT_EQ(KVTBaseMemoryFree(a), 0);
    EXPECT_EQ(Table(), Header(0, 20) + Plain(1) + Block(20));
    EXPECT_EQ(KVTBaseMemoryFree(b), 0);
    EXPECT_EQ(Table(), Header(0, 0) + Plain(0));
}

TEST_F(Memory, UntrackedAndNullPointers)
{
    void *foreign = malloc(8);  // released by KVTBaseMemoryFree all the same
    // A pointer the table never handed out returns -1 and leaves the table empty; null gets -1 as
    // well.
    EXPECT_EQ(KVTBaseMemoryFree(foreign), -1);
    EXPECT_EQ(KVTBaseMemoryFree(nullptr), -1);
    EXPECT_EQ(Table(), Header(0, 0) + Plain(0));
}

TEST_F(Memory, PrintsGroupsAndPlainBlocks)
{
    const int g = KVTBaseMemoryAddGroup();
    // In a fresh table the first group number is 0.
    ASSERT_EQ(g, 0);
    ASSERT_NE(KVTBaseMemoryGroupAlloc(g, 5), nullptr);
    ASSERT_NE(KVTBaseMemoryGroupAlloc(g, 7), nullptr);
    ASSERT_NE(KVTBaseMemoryMalloc(3), nullptr);
    // Group 0 holds 5 + 7 = 12 bytes in two blocks; with the 3-byte plain block the head total is
    // 15. Group sections print before the plain list, and blocks print in the order they were
    // taken.
    EXPECT_EQ(Table(), Header(1, 15) + kEqualsRule + "\n\t grpId   : 0\n\t totMem  : 12\n\t noOfMem : 2\n" + Block(5) +
                           Block(7) + Plain(1) + Block(3));
}

TEST_F(Memory, GroupNumbersAreTakenLowestFirst)
{
    // Numbers 0 to 511 are handed out in order, and the 513th request returns -1. Freeing group 7
    // makes it the lowest free number, so the next add returns 7 and the table is full again.
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(KVTBaseMemoryAddGroup(), i);
    }
    EXPECT_EQ(KVTBaseMemoryAddGroup(), -1);
    EXPECT_EQ(KVTBaseMemoryGroupFree(7), 0);
    EXPECT_EQ(KVTBaseMemoryGroupFree(7), -1);
    EXPECT_EQ(KVTBaseMemoryAddGroup(), 7);
    EXPECT_EQ(KVTBaseMemoryAddGroup(), -1);
}

TEST_F(Memory, GroupOperationsOnMissingGroups)
{
    // Alloc, free and delloc on numbers never added, negative ones included, all fail.
    EXPECT_EQ(KVTBaseMemoryGroupAlloc(0, 8), nullptr);
    EXPECT_EQ(KVTBaseMemoryGroupAlloc(-1, 8), nullptr);
    EXPECT_EQ(KVTBaseMemoryGroupFree(3), -1);
    EXPECT_EQ(KVTBaseMemoryGroupFree(-5), -1);
    int x = 0;
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(0, &x), -1);
    const int g = KVTBaseMemoryAddGroup();
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g, &x), -1);  // empty group
}

TEST_F(Memory, DellocOfAnotherGroupsBlockChangesNothing)
{
    const int g1 = KVTBaseMemoryAddGroup();
    const int g2 = KVTBaseMemoryAddGroup();
    void *p1 = KVTBaseMemoryGroupAlloc(g1, 11);
    void *p2 = KVTBaseMemoryGroupAlloc(g2, 22);
    void *plain = KVTBaseMemoryMalloc(33);
    // A snapshot to prove that handing a block to the wrong group, or a plain block to a group,
    // changes nothing.
    const std::string before = Table();
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g1, p2), -1);
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g2, plain), -1);
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g1, p1), 0);
    // After g1's only block goes, group 0 still prints with totMem 0 and noOfMem 0, and the head
    // total is 22 + 33 = 55.
    EXPECT_EQ(Table(), Header(2, 55) + kEqualsRule + "\n\t grpId   : 0\n\t totMem  : 0\n\t noOfMem : 0\n" +
                           kEqualsRule + "\n\t grpId   : 1\n\t totMem  : 22\n\t noOfMem : 1\n" + Block(22) +
                           Plain(1) + Block(33));
}

// A group's block given back through KVTBaseMemoryFree leaves its group, so
// releasing the group later does not free it again (AddressSanitizer would
// report a double free).
TEST_F(Memory, FreeingAGroupBlockLeavesTheGroup)
{
    const int g = KVTBaseMemoryAddGroup();
    void *p = KVTBaseMemoryGroupAlloc(g, 16);
    ASSERT_NE(KVTBaseMemoryGroupAlloc(g, 8), nullptr);
    EXPECT_EQ(KVTBaseMemoryFree(p), -1);  // not a block of the plain list
    // Yet p has left group 0: only the 8-byte block remains, so the totals read 8, and a later
    // delloc of p fails.
    EXPECT_EQ(Table(), Header(1, 8) + kEqualsRule + "\n\t grpId   : 0\n\t totMem  : 8\n\t noOfMem : 1\n" + Block(8) +
                           Plain(0));
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g, p), -1);
    // Freeing the group with its last block left empties the table; a freed group no longer counts
    // in the head.
    EXPECT_EQ(KVTBaseMemoryGroupFree(g), 0);
    EXPECT_EQ(Table(), Header(0, 0) + Plain(0));
}

TEST_F(Memory, GroupFreeReleasesItsBlocksOnly)
{
    const int g = KVTBaseMemoryAddGroup();
    KVTBaseMemoryGroupAlloc(g, 100);
    KVTBaseMemoryGroupAlloc(g, 200);
    void *plain = KVTBaseMemoryMalloc(7);
    // The group and its 300 bytes go, while the 7-byte plain block stays; the head now shows 0
    // groups and a total of 7.
    EXPECT_EQ(KVTBaseMemoryGroupFree(g), 0);
    EXPECT_EQ(Table(), Header(0, 7) + Plain(1) + Block(7));
    EXPECT_EQ(KVTBaseMemoryFree(plain), 0);
}

TEST_F(Memory, FreeAllEmptiesTheTable)
{
    for (int i = 0; i < 3; ++i) {
        const int g = KVTBaseMemoryAddGroup();
        KVTBaseMemoryGroupAlloc(g, 10);
        KVTBaseMemoryGroupAlloc(g, 20);
        KVTBaseMemoryMalloc(5);
    }
    KVTBaseMemoryFreeAll();  // LeakSanitizer checks that nothing stays behind
    EXPECT_EQ(Table(), Header(0, 0) + Plain(0));
    // After FreeAll, group numbering restarts at 0 and plain allocation still works.
    EXPECT_EQ(KVTBaseMemoryAddGroup(), 0);
    EXPECT_NE(KVTBaseMemoryMalloc(1), nullptr);
}

// Many blocks, plain and grouped, given back in random order: the totals and
// the lists in the order of taking stay right.
TEST_F(Memory, RandomOrderKeepsListsAndTotals)
{
    struct Taken {
        void *p;
        int size;
        // Which list the block was taken for, which decides the call that gives it back.
        int group;  // -1 for the plain list
    };
    std::vector<Taken> taken;
    const int g = KVTBaseMemoryAddGroup();
    // 20000 blocks of sizes 0 to 96, size 0 included. Every fifth one (i = 0, 5, 10, ...) goes to
    // group g, so 4000 are grouped and 16000 are plain.
    for (int i = 0; i < 20000; ++i) {
        const int size = i % 97;
        const int group = i % 5 == 0 ? g : -1;
        void *p = group < 0 ? KVTBaseMemoryMalloc(size) : KVTBaseMemoryGroupAlloc(group, size);
        ASSERT_NE(p, nullptr);
        taken.push_back({p, size, group});
    }
    std::vector<size_t> order(taken.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // A fixed seed makes the shuffled order, and so any failure, repeat from run to run.
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    std::vector<bool> gone(taken.size(), false);
    // The first half of the shuffled order is given back through the call matching each block's
    // list, so blocks leave from the front, the middle and the end of both lists.
    for (size_t k = 0; k < order.size() / 2; ++k) {
        const Taken &t = taken[order[k]];
        const int rc = t.group < 0 ? KVTBaseMemoryFree(t.p) : KVTBaseMemoryGroupDelloc(t.group, t.p);
        ASSERT_EQ(rc, 0);
        gone[order[k]] = true;
    }
    std::string groupBlocks;
    std::string plainBlocks;
    int groupTotal = 0, groupCount = 0, plainTotal = 0, plainCount = 0;
    // The expected table is rebuilt by walking the blocks in the order of taking and skipping
    // those given back, since the printed lists must keep that order.
    for (size_t i = 0; i < taken.size(); ++i) {
        if (gone[i]) {
            continue;
        }
        if (taken[i].group < 0) {
            plainBlocks += Block(taken[i].size);
            plainTotal += taken[i].size;
            ++plainCount;
        } else {
            groupBlocks += Block(taken[i].size);
            groupTotal += taken[i].size;
            ++groupCount;
        }
    }
    EXPECT_EQ(Table(), Header(1, groupTotal + plainTotal) + kEqualsRule + "\n\t grpId   : 0\n\t totMem  : " +
                           std::to_string(groupTotal) + "\n\t noOfMem : " + std::to_string(groupCount) + "\n" +
                           groupBlocks + Plain(plainCount) + plainBlocks);
    // Plain survivors are given back one by one; grouped ones go with the group below.
    for (size_t i = 0; i < taken.size(); ++i) {
        if (!gone[i] && taken[i].group < 0) {
            ASSERT_EQ(KVTBaseMemoryFree(taken[i].p), 0);
        }
    }
    EXPECT_EQ(KVTBaseMemoryGroupFree(g), 0);
    EXPECT_EQ(Table(), Header(0, 0) + Plain(0));
}

TEST_F(Memory, PrintTableToNoStream)
{
    // With no stream to print to, the call returns -1.
    EXPECT_EQ(KVTBaseMemoryPrintTable(nullptr), -1);
}

} // namespace
