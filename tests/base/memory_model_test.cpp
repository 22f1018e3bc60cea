// Tracked memory under mixed work: blocks taken and given back in random
// interleavings, in the plain list and in groups that come and go, checked
// after every phase against a model of the printed table. Slots given back
// are taken again at once, so the order of taking must survive reuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "KVTBaseBit.h"
#include "KVTBaseMemory.h"
#include "TrackedMemory.h"

namespace {

using kvt::test::TableBlock;
using kvt::test::TableGroup;
using kvt::test::TableHead;
using kvt::test::TablePlain;

std::string Table()
{
    const std::string text = kvt::test::TrackedTable();
    EXPECT_FALSE(text.empty()) << "the table cannot be printed";
    return text;
}

struct Block {
    void *p;
    int size;
};

// What the table should hold: each list's blocks in the order of taking.
struct Model {
    std::vector<Block> plain;
    std::map<int, std::vector<Block>> groups;  // by number, the order of printing

    static std::string Blocks(const std::vector<Block> &blocks, int &total)
    {
        std::string text;
        for (const Block &b : blocks) {
            text += TableBlock(b.size);
            total += b.size;
        }
        return text;
    }

    std::string Text() const
    {
        int total = 0;
        std::string groupText;
        for (const auto &[id, blocks] : groups) {
            int groupTotal = 0;
            const std::string lines = Blocks(blocks, groupTotal);
            groupText += TableGroup(id, groupTotal, static_cast<int>(blocks.size())) + lines;
            total += groupTotal;
        }
        const std::string plainText = Blocks(plain, total);
        return TableHead(static_cast<int>(groups.size()), total) + groupText +
               TablePlain(static_cast<int>(plain.size())) + plainText;
    }
};

class MemoryModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVTBaseBitInit();
        KVTBaseMemoryInit();
    }
    void TearDown() override { KVTBaseMemoryFreeAll(); }
};

TEST_F(MemoryModel, MixedWorkKeepsTotalsAndTheOrderOfTaking)
{
    std::mt19937 rng(104);
    Model model;
    for (int phase = 0; phase < 40; ++phase) {
        for (int step = 0; step < 500; ++step) {
            const unsigned what = rng() % 10;
            const int size = static_cast<int>(rng() % 300);
            if (what < 3) {
                void *p = KVTBaseMemoryMalloc(static_cast<size_t>(size));
                ASSERT_NE(p, nullptr);
                std::memset(p, 0xA5, static_cast<size_t>(size));  // the header in front stays intact
                model.plain.push_back({p, size});
            } else if (what < 5 && !model.plain.empty()) {
                const size_t at = rng() % model.plain.size();
                ASSERT_EQ(KVTBaseMemoryFree(model.plain[at].p), 0);
                model.plain.erase(model.plain.begin() + static_cast<long>(at));
            } else if (what < 7 && !model.groups.empty()) {
                auto group = std::next(model.groups.begin(), static_cast<long>(rng() % model.groups.size()));
                void *p = KVTBaseMemoryGroupAlloc(group->first, static_cast<size_t>(size));
                ASSERT_NE(p, nullptr);
                std::memset(p, 0x5A, static_cast<size_t>(size));
                group->second.push_back({p, size});
            } else if (what < 8 && !model.groups.empty()) {
                auto group = std::next(model.groups.begin(), static_cast<long>(rng() % model.groups.size()));
                std::vector<Block> &blocks = group->second;
                if (!blocks.empty()) {
                    const size_t at = rng() % blocks.size();
                    // Half through the group, half through the plain-list call.
                    const int rc = rng() % 2 == 0 ? KVTBaseMemoryGroupDelloc(group->first, blocks[at].p)
                                                  : KVTBaseMemoryFree(blocks[at].p) + 1;
                    ASSERT_EQ(rc, 0);
                    blocks.erase(blocks.begin() + static_cast<long>(at));
                }
            } else if (what < 9 && model.groups.size() < 20) {
                const int id = KVTBaseMemoryAddGroup();
                ASSERT_GE(id, 0);
                ASSERT_EQ(model.groups.count(id), 0u) << "lowest free number";
                model.groups[id];
            } else if (!model.groups.empty() && rng() % 4 == 0) {
                auto group = std::next(model.groups.begin(), static_cast<long>(rng() % model.groups.size()));
                ASSERT_EQ(KVTBaseMemoryGroupFree(group->first), 0);
                model.groups.erase(group);
            }
        }
        ASSERT_EQ(Table(), model.Text()) << "phase " << phase;
    }
}

// Pointers the table never handed out: from the C library, of every size
// (large ones are mapped by themselves), texts it copied, and blocks of
// other lists. The bytes in front of a foreign pointer are the C library's:
// AddressSanitizer reports any look at them.
TEST_F(MemoryModel, ForeignPointersAreToldApart)
{
    const int g = KVTBaseMemoryAddGroup();
    void *mine = KVTBaseMemoryGroupAlloc(g, 24);
    void *plain = KVTBaseMemoryMalloc(24);
    const std::string before = Table();
    std::vector<std::pair<std::string, void *>> foreigners;
    for (size_t size : {size_t{0}, size_t{1}, size_t{16}, size_t{40}, size_t{4096}, size_t{1} << 20}) {
        foreigners.emplace_back("malloc(" + std::to_string(size) + ")", std::malloc(size));
    }
    for (const char *text : {"", "+", "a text of some length"}) {
        foreigners.emplace_back("strdup(\"" + std::string(text) + "\")", strdup(text));
    }
    for (const auto &[what, foreign] : foreigners) {
        ASSERT_NE(foreign, nullptr) << what;
        EXPECT_EQ(KVTBaseMemoryGroupDelloc(g, foreign), -1) << what;
        EXPECT_EQ(Table(), before) << "nothing released: " << what;
        EXPECT_EQ(KVTBaseMemoryFree(foreign), -1) << "released with free(): " << what;
        EXPECT_EQ(Table(), before);
    }
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g, plain), -1);
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g, static_cast<char *>(mine) + 16), -1) << "not a block's start";
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g, mine), 0);
    EXPECT_EQ(KVTBaseMemoryFree(plain), 0);
}

// A pointer at the start of a page whose page in front is not mapped: any
// look at the bytes in front of it would end the process, whatever the
// build.
TEST_F(MemoryModel, NothingInFrontOfAForeignPointerIsRead)
{
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *pages = mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char *second = static_cast<char *>(pages) + page;
    ASSERT_EQ(mprotect(second, page, PROT_READ | PROT_WRITE), 0);
    const int g = KVTBaseMemoryAddGroup();
    void *mine = KVTBaseMemoryGroupAlloc(g, 8);  // a group with a block is searched
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g, second), -1);
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(g, mine), 0);
    munmap(pages, 2 * page);
}

// Blocks still held when the table is emptied leave it, yet giving one back
// later releases it properly (LeakSanitizer and AddressSanitizer check).
TEST_F(MemoryModel, InitLetsHeldBlocksGoWithoutLosingThem)
{
    const int g = KVTBaseMemoryAddGroup();
    void *grouped = KVTBaseMemoryGroupAlloc(g, 10);
    void *plain = KVTBaseMemoryMalloc(20);
    void *another = KVTBaseMemoryMalloc(30);
    KVTBaseMemoryInit();
    const Model empty;
    EXPECT_EQ(Table(), empty.Text());
    void *fresh = KVTBaseMemoryMalloc(5);
    EXPECT_EQ(KVTBaseMemoryAddGroup(), 0);
    EXPECT_EQ(KVTBaseMemoryGroupDelloc(0, grouped), -1) << "no longer a block of any group";
    EXPECT_EQ(KVTBaseMemoryFree(grouped), -1);
    EXPECT_EQ(KVTBaseMemoryFree(plain), -1);
    KVTBaseMemoryInit();  // twice: the earlier ones stay apart too
    EXPECT_EQ(KVTBaseMemoryFree(another), -1);
    EXPECT_EQ(KVTBaseMemoryFree(fresh), -1);
    EXPECT_EQ(Table(), empty.Text());
}

} // namespace
