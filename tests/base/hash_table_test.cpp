// Hash table: growth, lazy bucket splits, the chain invariants after random
// work checked against a std::map, the free callback's calls, the walk, and
// the FNV-1 functions against published values.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "KVTBaseHash.h"
#include "TrackedMemory.h"

namespace {

// Data pointers are the addresses of values in a fixed pool, so a pointer
// tells which value it is, and freed pointers can be recorded.
std::vector<int> g_values(4096);
// Values handed to the free callback, in call order. The fixture's SetUp clears it and the
// free-callback test clears it itself, so each test compares only its own frees.
std::vector<int> g_freed;

// Stores i in slot i and answers that slot's address, so the same i always gives the same pointer
// and tests can compare stored data with EXPECT_EQ. i must lie in 0..4095; the random test picks
// values by rng() % g_values.size() to stay inside.
void *Data(int i)
{
    g_values[static_cast<size_t>(i)] = i;
    return &g_values[static_cast<size_t>(i)];
}

// Since Data writes i into slot i, the int read back is the pool index the pointer was made from.
int ValueOf(const void *data)
{
    return *static_cast<const int *>(data);
}

// Matches the table's free callback. It only records the value and releases nothing, because the
// pool owns the storage; a pointer handed to it stays readable.
void RecordFree(void *data)
{
    g_freed.push_back(ValueOf(data));
}

// Mirrors the 32 bits, bit 0 to bit 31. For example, key 64 has only bit 6 set and becomes bit 25,
// 0x02000000, the reversedKey the split test expects, and key 1 becomes 0x80000000.
uint32_t ReverseBits(uint32_t key)
{
    uint32_t r = 0;
    for (int bit = 0; bit < 32; ++bit) {
        r |= ((key >> bit) & 1u) << (31 - bit);
    }
    return r;
}

// Clears the highest set bit among bits 30..0, giving the bucket that b splits off from. For
// example, 64 gives 0, 100 (binary 1100100) gives 36, 5 gives 1, and 0 stays 0, so repeated calls
// always end at bucket 0.
int ParentOf(int b)
{
    for (int bit = 30; bit >= 0; --bit) {
        if ((b >> bit) & 1) {
            return b & ~(1 << bit);
        }
    }
    return 0;
}

// Checks every chain of the table; answers the keys found.
std::set<uint32_t> CheckInvariants(const KVT_BASE_HASH_TABLE *table)
{
    // Each key is inserted once. A second insert of the same key fails the check, and the set's
    // size is compared with numElements at the end.
    std::set<uint32_t> keys;
    const KVT_BASE_HASH_ENTRY *sentinel = &table->sentinel;
    // Every chain ends at the sentinel, and the sentinel points at itself.
    EXPECT_EQ(sentinel->next, sentinel);
    // With the power-of-two check below, key & mask always picks a bucket in range. nextGrow is
    // 2.5 times numBuckets: 64 buckets grow at 160.
    EXPECT_EQ(table->mask, table->numBuckets - 1);
    EXPECT_EQ(table->nextGrow * 2, table->numBuckets * 5);
    EXPECT_EQ(table->numBuckets & table->mask, 0) << "a power of two";
    // Bucket 0 is always set up, so the ParentOf climb below always stops.
    EXPECT_NE(table->buckets[0], nullptr);
    for (int b = 0; b < table->numBuckets; ++b) {
        bool first = true;
        uint32_t last = 0;
        // A null bucket is not yet set up and is skipped. A set-up bucket's chain runs until the
        // sentinel.
        for (const KVT_BASE_HASH_ENTRY *e = table->buckets[b]; e != nullptr && e != sentinel; e = e->next) {
            EXPECT_EQ(e->reversedKey, ReverseBits(e->key));
            // Reversed keys strictly rise along a chain. When a bucket splits, the keys that move
            // differ from those that stay only in a bit that becomes a higher reversed bit, so
            // they form one tail of the chain.
            EXPECT_TRUE(first || e->reversedKey > last) << "chain " << b << " out of order at key " << e->key;
            EXPECT_NE(e->data, nullptr);
            // The entry sits in its own bucket or in its nearest set-up ancestor.
            int home = static_cast<int>(e->key & static_cast<uint32_t>(table->mask));
            while (table->buckets[home] == nullptr) {
                home = ParentOf(home);
            }
            EXPECT_EQ(home, b) << "key " << e->key;
            EXPECT_TRUE(keys.insert(e->key).second) << "key twice: " << e->key;
            first = false;
            last = e->reversedKey;
        }
    }
    EXPECT_EQ(static_cast<int>(keys.size()), table->numElements);
    return keys;
}

class HashTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_freed.clear();
        // TearDown compares this snapshot after freeing the table, so every block the table took
        // must be given back.
        before_ = kvt::test::Tracked();
        // RecordFree is the callback, so Replace, Delete and Free report which data they drop.
        table_ = KVTBaseHashTableCreate(RecordFree);
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override
    {
        KVTBaseHashTableFree(table_);
        EXPECT_EQ(kvt::test::Tracked(), before_) << "every block given back";
    }

    KVT_BASE_HASH_TABLE *table_ = nullptr;
    kvt::test::TrackedUse before_{};
};

TEST_F(HashTable, NewTableShape)
{
    EXPECT_EQ(table_->numElements, 0);
    // 64 buckets with mask 63 and a threshold of 160, which is 2.5 × 64. An empty table has only
    // bucket 0 set up, pointing straight at the sentinel.
    EXPECT_EQ(table_->numBuckets, 64);
    EXPECT_EQ(table_->nextGrow, 160);
    EXPECT_EQ(table_->mask, 63);
    EXPECT_EQ(table_->buckets[0], &table_->sentinel);
    for (int b = 1; b < 64; ++b) {
        EXPECT_EQ(table_->buckets[b], nullptr);
    }
}

TEST_F(HashTable, GrowsAtTheThresholdWithoutMovingEntries)
{
    // Each row gives a running total of inserts, then the bucket count and threshold expected
    // after it. Reaching the threshold doubles both: 159 entries keep 64 buckets, the 160th gives
    // 128 and 320, and the 640th gives 512 and 1280.
    const struct {
        int inserts;
        int buckets;
        int threshold;
    } steps[] = {{159, 64, 160}, {160, 128, 320}, {319, 128, 320}, {320, 256, 640}, {640, 512, 1280}};
    int done = 0;
    for (const auto &s : steps) {
        // done carries over between rows, so each row only adds the difference. The product wraps
        // modulo 2^32 and the multiplier is odd, so all 640 keys are distinct and each insert
        // answers 1.
        for (; done < s.inserts; ++done) {
            ASSERT_EQ(KVTBaseHashTableInsert(table_, static_cast<uint32_t>(done) * 2654435761u, Data(done)), 1);
        }
        EXPECT_EQ(table_->numBuckets, s.buckets) << s.inserts;
        EXPECT_EQ(table_->nextGrow, s.threshold) << s.inserts;
        EXPECT_EQ(KVTBaseHashTableNumElements(table_), s.inserts);
        CheckInvariants(table_);
    }
    // After three growths every key still finds the pointer it was inserted with.
    for (int i = 0; i < done; ++i) {
        ASSERT_EQ(KVTBaseHashTableFindData(table_, static_cast<uint32_t>(i) * 2654435761u), Data(i)) << i;
    }
    CheckInvariants(table_);
}

TEST_F(HashTable, SharedBucketSplitsOnFirstUseAfterGrowth)
{
    // Keys 64 and 0 both have their low six bits clear, so at 64 buckets they share bucket 0. Key
    // 64 goes in first to show that the chain is ordered by reversed key and not by insert order.
    ASSERT_EQ(KVTBaseHashTableInsert(table_, 64, Data(64)), 1);
    ASSERT_EQ(KVTBaseHashTableInsert(table_, 0, Data(0)), 1);
    // Both in bucket 0, key 0 first (reversed 0 before 0x02000000).
    const KVT_BASE_HASH_ENTRY *first = table_->buckets[0];
    ASSERT_NE(first, &table_->sentinel);
    EXPECT_EQ(first->key, 0u);
    EXPECT_EQ(first->next->key, 64u);
    EXPECT_EQ(first->next->reversedKey, 0x02000000u);

    // Grow to 128 buckets with keys elsewhere (odd keys never touch bucket 64).
    for (uint32_t k = 1; table_->numBuckets == 64; k += 2) {
        ASSERT_EQ(KVTBaseHashTableInsert(table_, k, Data(static_cast<int>(k))), 1);
    }
    // Growth only doubles the count and the mask: bucket 64 stays unset and key 64 is still in
    // bucket 0's chain.
    EXPECT_EQ(table_->buckets[64], nullptr);
    EXPECT_EQ(table_->buckets[0]->next->key, 64u) << "no entry moved at growth";

    // The lookup maps key 64 to bucket 64 (64 & 127), sets that bucket up and splits bucket 0's
    // chain. Afterwards each key heads its own one-entry chain ending at the sentinel.
    EXPECT_EQ(KVTBaseHashTableFindData(table_, 64), Data(64));
    ASSERT_NE(table_->buckets[64], nullptr);
    EXPECT_EQ(table_->buckets[64]->key, 64u);
    EXPECT_EQ(table_->buckets[64]->next, &table_->sentinel);
    EXPECT_EQ(table_->buckets[0]->key, 0u);
    EXPECT_EQ(table_->buckets[0]->next, &table_->sentinel);
    CheckInvariants(table_);
}

TEST_F(HashTable, DuplicatesReplaceYankAndDelete)
{
    EXPECT_EQ(KVTBaseHashTableInsert(table_, 7, Data(1)), 1);
    // A duplicate insert answers 0 and keeps the first data; it calls no callback.
    EXPECT_EQ(KVTBaseHashTableInsert(table_, 7, Data(2)), 0) << "present already";
    EXPECT_EQ(KVTBaseHashTableFindData(table_, 7), Data(1));

    // Replace hands the old data to the callback and stores the new; for an absent key it inserts.
    // It answers 1 in both cases.
    EXPECT_EQ(KVTBaseHashTableReplace(table_, 7, Data(3)), 1);
    EXPECT_EQ(g_freed, std::vector<int>{1}) << "old data to the free callback";
    EXPECT_EQ(KVTBaseHashTableFindData(table_, 7), Data(3));

    EXPECT_EQ(KVTBaseHashTableReplace(table_, 8, Data(4)), 1) << "absent: inserted";
    EXPECT_EQ(KVTBaseHashTableFindData(table_, 8), Data(4));
    EXPECT_EQ(KVTBaseHashTableNumElements(table_), 2);

    // Yank removes the entry and gives its data back to the caller. Afterwards Delete answers 0
    // and Yank null for the missing key.
    EXPECT_EQ(KVTBaseHashTableYank(table_, 7), Data(3));
    EXPECT_EQ(g_freed.size(), 1u) << "yank calls no callback";
    EXPECT_EQ(KVTBaseHashTableDelete(table_, 7), 0);
    EXPECT_EQ(KVTBaseHashTableYank(table_, 7), nullptr);

    // Delete passes the data to the callback, which is why 4 follows 1 in g_freed.
    EXPECT_EQ(KVTBaseHashTableDelete(table_, 8), 1);
    EXPECT_EQ(g_freed, (std::vector<int>{1, 4}));
    EXPECT_EQ(KVTBaseHashTableNumElements(table_), 0);
    CheckInvariants(table_);
}

// Storing the pointer that is there already must not free it: the table
// would keep a freed pointer.
TEST_F(HashTable, ReplacingDataByItselfFreesNothing)
{
    ASSERT_EQ(KVTBaseHashTableInsert(table_, 9, Data(9)), 1);
    EXPECT_EQ(KVTBaseHashTableReplace(table_, 9, Data(9)), 1);
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ(KVTBaseHashTableFindData(table_, 9), Data(9));
}

TEST_F(HashTable, NullTableAndNullData)
{
    // With a null table, every call answers 0 or null. Insert and Replace also refuse null data,
    // so a stored pointer is never null, which CheckInvariants relies on.
    EXPECT_EQ(KVTBaseHashTableInsert(nullptr, 1, Data(1)), 0);
    EXPECT_EQ(KVTBaseHashTableInsert(table_, 1, nullptr), 0);
    EXPECT_EQ(KVTBaseHashTableReplace(nullptr, 1, Data(1)), 0);
    EXPECT_EQ(KVTBaseHashTableReplace(table_, 1, nullptr), 0);
    EXPECT_EQ(KVTBaseHashTableFindData(nullptr, 1), nullptr);
    EXPECT_EQ(KVTBaseHashTableYank(nullptr, 1), nullptr);
    EXPECT_EQ(KVTBaseHashTableDelete(nullptr, 1), 0);
    EXPECT_EQ(KVTBaseHashTableNumElements(nullptr), 0);
    EXPECT_EQ(KVTBaseHashTableWalk(nullptr, [](void *, void *) { return 1; }, nullptr), 0);
    EXPECT_EQ(KVTBaseHashTableWalk(table_, nullptr, nullptr), 0);
    KVTBaseHashTableFree(nullptr);
    // The refused calls left the table empty.
    EXPECT_EQ(KVTBaseHashTableNumElements(table_), 0);
}

struct WalkLog {
    std::vector<int> seen;
    // seen holds the visited values in visit order.
    size_t stopAt = 0;  // answer 5 at this call (1-based); 0 never
};

int LogAndMaybeStop(void *context, void *data)
{
    auto *log = static_cast<WalkLog *>(context);
    log->seen.push_back(ValueOf(data));
    // A nonzero answer stops the walk, and the walk returns it. 5 tells it apart from the 1 of
    // other callbacks.
    return log->seen.size() == log->stopAt ? 5 : 0;
}

TEST_F(HashTable, WalkVisitsEveryElementOrStopsAtTheFirstAnswer)
{
    WalkLog empty;
    // Walking an empty table answers 0 without calling back.
    EXPECT_EQ(KVTBaseHashTableWalk(table_, LogAndMaybeStop, &empty), 0);
    EXPECT_TRUE(empty.seen.empty());

    std::multiset<int> stored;
    for (int i = 0; i < 300; ++i) {
        // 300 entries passes the threshold of 160 but not 320, so the walk runs over 128 buckets.
        ASSERT_EQ(KVTBaseHashTableInsert(table_, static_cast<uint32_t>(i * 37), Data(i)), 1);
        stored.insert(i);
    }
    WalkLog all;
    EXPECT_EQ(KVTBaseHashTableWalk(table_, LogAndMaybeStop, &all), 0);
    // Compared as multisets, so each value must be seen exactly once, in any order.
    EXPECT_EQ(std::multiset<int>(all.seen.begin(), all.seen.end()), stored);
    for (int b = 0; b < table_->numBuckets; ++b) {
        EXPECT_NE(table_->buckets[b], nullptr) << "the walk sets every bucket up";
    }
    CheckInvariants(table_);

    WalkLog stop;
    stop.stopAt = 3;
    // The walk stops right after the third call and returns that call's 5.
    EXPECT_EQ(KVTBaseHashTableWalk(table_, LogAndMaybeStop, &stop), 5);
    EXPECT_EQ(stop.seen.size(), 3u);
}

TEST_F(HashTable, WalkCallbackMayDeleteTheElementItIsGiven)
{
    for (int i = 0; i < 500; ++i) {
        // For i below 500 the low 20 bits are clear, so at the 256 buckets reached here every key
        // has home bucket 0 and shares one chain.
        ASSERT_EQ(KVTBaseHashTableInsert(table_, static_cast<uint32_t>(i) << 20, Data(i)), 1);
    }
    const int answer = KVTBaseHashTableWalk(
        table_,
        [](void *context, void *data) {
            // ValueOf gives back i, and shifting it rebuilds the key. The callback deletes the
            // entry it was just handed and answers 1, stopping the walk, if that delete fails.
            return KVTBaseHashTableDelete(static_cast<KVT_BASE_HASH_TABLE *>(context),
                                          static_cast<uint32_t>(ValueOf(data)) << 20) == 1 ? 0 : 1;
        },
        table_);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(KVTBaseHashTableNumElements(table_), 0);
    // Each delete passed its data to RecordFree.
    EXPECT_EQ(g_freed.size(), 500u);
    CheckInvariants(table_);
}

// Random work on keys that crowd few buckets (multiples of large powers of
// two) and keys spread wide, checked against a std::map.
TEST_F(HashTable, RandomWorkKeepsTheChainsAndMatchesAMap)
{
    std::mt19937 rng(20240611);
    // 1800 keys from three kinds, plus the two below. Random keys may repeat, which only makes
    // some picks more likely.
    std::vector<uint32_t> pool;
    for (uint32_t i = 0; i < 600; ++i) {
        pool.push_back(i << 16);     // all in bucket 0 until the table is large
        pool.push_back(i * 64);      // one bucket of 64, split as the table grows
        pool.push_back(rng());       // anywhere
    }
    // All bits set reverses to the highest possible reversed key. The top bit alone reverses to 1
    // and, with its low bits clear, sorts right after key 0 in bucket 0.
    pool.push_back(0xFFFFFFFFu);
    pool.push_back(0x80000000u);
    std::map<uint32_t, int> model;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t key = pool[rng() % pool.size()];
        // Values may repeat across keys, so several entries can hold the same pool pointer.
        // RecordFree releases nothing, so every stored pointer stays readable.
        const int value = static_cast<int>(rng() % g_values.size());
        const bool present = model.count(key) != 0;
        // Cases 0 and 1 insert, so inserts are twice as likely; case 5 falls to the default and
        // finds.
        switch (rng() % 6) {
        case 0:
        case 1:
            // Insert answers 1 only for an absent key, and only then does the model take the
            // value.
            ASSERT_EQ(KVTBaseHashTableInsert(table_, key, Data(value)), present ? 0 : 1);
            if (!present) {
                model[key] = value;
            }
            break;
        case 2:
            // Replace is called only when it inserts or changes the value, and it answers 1 either
            // way.
            if (!present || model[key] != value) {
                ASSERT_EQ(KVTBaseHashTableReplace(table_, key, Data(value)), 1);
                model[key] = value;
            }
            break;
        case 3:
            // Delete answers 1 exactly when the key was present; erasing an absent key leaves the
            // model unchanged.
            ASSERT_EQ(KVTBaseHashTableDelete(table_, key), present ? 1 : 0);
            model.erase(key);
            break;
        case 4: {
            void *data = KVTBaseHashTableYank(table_, key);
            // Yank answers null exactly for absent keys, and its data must carry the model's
            // value.
            ASSERT_EQ(data != nullptr, present);
            if (present) {
                ASSERT_EQ(ValueOf(data), model[key]);
            }
            model.erase(key);
            break;
        }
        default: {
            const void *data = KVTBaseHashTableFindData(table_, key);
            ASSERT_EQ(data != nullptr, present);
            if (present) {
                ASSERT_EQ(ValueOf(data), model[key]);
            }
        }
        }
        // The full chain check runs every 1000 steps, starting with the empty table at step 0.
        if (step % 1000 == 0) {
            ASSERT_EQ(CheckInvariants(table_).size(), model.size());
        }
    }
    std::set<uint32_t> keys = CheckInvariants(table_);
    EXPECT_EQ(keys.size(), model.size());
    // Every key left in the model must be found with its value.
    for (const auto &[key, value] : model) {
        EXPECT_EQ(ValueOf(KVTBaseHashTableFindData(table_, key)), value);
    }
}

TEST(HashTableFree, EveryDataGoesToTheCallbackOnce)
{
    // Without the fixture, this test clears g_freed and takes its own memory snapshot.
    g_freed.clear();
    const kvt::test::TrackedUse before = kvt::test::Tracked();
    KVT_BASE_HASH_TABLE *table = KVTBaseHashTableCreate(RecordFree);
    ASSERT_NE(table, nullptr);
    // Enough to grow twice, with buckets left unsplit whose entries still
    // sit in their ancestors' chains.
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(KVTBaseHashTableInsert(table, static_cast<uint32_t>(i) * 128, Data(i)), 1);
    }
    KVTBaseHashTableFree(table);
    // Free hands each stored data to the callback exactly once: 700 calls with 700 distinct
    // values.
    std::multiset<int> freed(g_freed.begin(), g_freed.end());
    EXPECT_EQ(freed.size(), 700u);
    EXPECT_EQ(std::set<int>(freed.begin(), freed.end()).size(), 700u);
    EXPECT_EQ(kvt::test::Tracked(), before);

    // A table made with a null callback still deletes and frees; nothing is called.
    KVT_BASE_HASH_TABLE *plain = KVTBaseHashTableCreate(nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(KVTBaseHashTableInsert(plain, 1, Data(1)), 1);
    EXPECT_EQ(KVTBaseHashTableDelete(plain, 1), 1) << "no callback: the data is just dropped";
    KVTBaseHashTableFree(plain);
}

TEST(HashFunctions, Fnv1KnownValues)
{
    const struct {
        std::string bytes;
        uint32_t hash;
    } cases[] = {
        {"", 0x811c9dc5u}, {"a", 0x050c5d7eu}, {"foobar", 0x31f0b262u}, {"chongo was here!\n", 0xdd002f35u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVTBaseHashFunc(c.bytes.data(), c.bytes.size()), c.hash) << c.bytes;
        EXPECT_EQ(KVTBaseHashStringFunc(c.bytes.c_str()), c.hash) << c.bytes;
    }
    // A null pointer with zero length, and a null string, both answer the empty input's hash,
    // which is the starting value.
    EXPECT_EQ(KVTBaseHashFunc(nullptr, 0), 0x811c9dc5u);
    EXPECT_EQ(KVTBaseHashStringFunc(nullptr), 0x811c9dc5u);
}

TEST(HashFunctions, UpdateContinuesAcrossPieces)
{
    const std::string text = "split-ordered \xc3\xa9 list";
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        // For every cut, the hash of the head followed by an update over the rest must equal the
        // hash of the whole text, so the update takes the previous hash as its state. The two
        // bytes above 0x7F are cut between too.
        const uint32_t head = KVTBaseHashFunc(text.data(), cut);
        EXPECT_EQ(KVTBaseHashUpdateFunc(text.data() + cut, text.size() - cut, head),
                  KVTBaseHashFunc(text.data(), text.size()))
            << cut;
    }
}

TEST(HashFunctions, StringHashTakesBytesAsSigned)
{
    // The string hash widens each char as signed, so byte 0xC3 becomes 0xFFFFFFC3 before the XOR
    // that follows the multiply, while KVTBaseHashFunc XORs 0xC3. Bytes below 0x80 give the same
    // result from both, as the 13-byte ASCII check shows.
    EXPECT_EQ(KVTBaseHashStringFunc("\xc3"), (0x811c9dc5u * 16777619u) ^ 0xFFFFFFC3u);
    EXPECT_NE(KVTBaseHashStringFunc("\xc3"), KVTBaseHashFunc("\xc3", 1));
    EXPECT_EQ(KVTBaseHashStringFunc("plain ASCII ~"), KVTBaseHashFunc("plain ASCII ~", 13));
}

TEST(HashFunctions, Fold)
{
    const uint32_t h = 0xDEADBEEFu;
    // For bits from 1 to 31, the fold XORs the hash with its right shifts by each multiple of bits
    // and keeps the low bits; for 1 bit this is the parity. Zero, 32 and negative widths answer
    // the hash unchanged.
    const struct {
        int bits;
        uint32_t expected;
    } cases[] = {
        {16, (h ^ (h >> 16)) & 0xFFFF},
        {8, (h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24)) & 0xFF},
        {10, (h ^ (h >> 10) ^ (h >> 20) ^ (h >> 30)) & 0x3FF},
        {1, static_cast<uint32_t>(__builtin_popcount(h) & 1)},
        {31, (h ^ (h >> 31)) & 0x7FFFFFFF},
        {0, h},
        {32, h},
        {-3, h},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVTBaseHashFoldFunc(h, c.bits), c.expected) << c.bits;
    }
}

} // namespace
