// The record pool behind the hash table's entries and the tree's nodes:
// records that never overlap, records given back taken again before any new
// memory, and every chunk back in tracked memory on release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "KVTBaseRecordPool.h"
#include "TrackedMemory.h"

namespace {

using kvt::base::RecordPool;

TEST(RecordPool, RecordsAreDistinctAlignedAndWhole)
{
    const kvt::test::TrackedUse before = kvt::test::Tracked();
    for (size_t size : {size_t{8}, size_t{24}, size_t{40}}) {
        RecordPool pool(size);
        std::vector<unsigned char *> records;
        for (int i = 0; i < 10000; ++i) {
            auto *r = static_cast<unsigned char *>(pool.Take());
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(r) % 8, 0u);
            std::memset(r, i & 0xFF, size);  // the sanitizer build catches a record past its chunk
            records.push_back(r);
        }
        for (size_t i = 0; i < records.size(); ++i) {
            for (size_t b = 0; b < size; ++b) {
                ASSERT_EQ(records[i][b], i & 0xFF) << "record " << i << " was overwritten";
            }
        }
        EXPECT_EQ(std::set<unsigned char *>(records.begin(), records.end()).size(), records.size());
        EXPECT_GT(kvt::test::Tracked().blocks, before.blocks);
        pool.Release();
        EXPECT_EQ(kvt::test::Tracked(), before) << "every chunk given back";
    }
}

TEST(RecordPool, GivenRecordsComeBackBeforeNewMemory)
{
    const kvt::test::TrackedUse before = kvt::test::Tracked();
    RecordPool pool(24);
    std::vector<void *> records;
    for (int i = 0; i < 5000; ++i) {
        records.push_back(pool.Take());
    }
    const kvt::test::TrackedUse full = kvt::test::Tracked();
    std::set<void *> given;
    for (size_t i = 0; i < records.size(); i += 2) {
        pool.Give(records[i]);
        given.insert(records[i]);
    }
    // The last given comes back first.
    EXPECT_EQ(pool.Take(), records[records.size() - 2]);
    given.erase(records[records.size() - 2]);
    while (!given.empty()) {
        void *r = pool.Take();
        ASSERT_EQ(given.erase(r), 1u) << "a record that was not given back";
    }
    EXPECT_EQ(kvt::test::Tracked(), full) << "no chunk taken while records were given back";
    pool.Release();
    pool.Release();  // twice is harmless
    EXPECT_EQ(kvt::test::Tracked(), before);
    EXPECT_NE(pool.Take(), nullptr) << "a released pool starts again";
    pool.Release();
}

} // namespace
