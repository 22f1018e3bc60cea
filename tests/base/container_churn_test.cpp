// The hash table and the tree under long churn: keys inserted, half of them
// removed, new ones inserted in their place, over several rounds. Records
// given back are taken again, so after the first round the tracked memory
// stops growing, and every element still answers with its own data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "KVTBaseHash.h"
#include "KVTBaseRBTree.h"
#include "TrackedMemory.h"

namespace {

constexpr int kKeys = 20000;
constexpr int kRounds = 4;

struct Element {
    uint32_t key;
    bool inserted = false;
    int freed = 0;  // times handed to the free callback
};

// Every element inserted went to the free callback once, removed or left to
// the container's release.
bool EachFreedOnce(const std::vector<Element> &elements)
{
    return std::all_of(elements.begin(), elements.end(),
                       [](const Element &e) { return e.freed == (e.inserted ? 1 : 0); });
}

void CountFree(void *data)
{
    ++static_cast<Element *>(data)->freed;
}

int CompareElements(const void *a, const void *b)
{
    const uint32_t x = static_cast<const Element *>(a)->key;
    const uint32_t y = static_cast<const Element *>(b)->key;
    return (x > y) - (x < y);
}

// Drives one container through the rounds; the operations are its own. The
// elements outlive the container, which hands the last ones to the free
// callback when it is freed.
template <typename Insert, typename Remove, typename Find, typename Check>
void Churn(std::vector<Element> &elements, Insert insert, Remove remove, Find find, Check check)
{
    std::mt19937 rng(kKeys);
    elements.assign(static_cast<size_t>(kKeys) * kRounds, Element{});
    std::map<uint32_t, Element *> live;
    size_t next = 0;
    kvt::test::TrackedUse afterFirst{};
    for (int round = 0; round < kRounds; ++round) {
        while (live.size() < kKeys) {
            Element &e = elements[next++];
            e.key = static_cast<uint32_t>(rng());
            if (live.count(e.key) == 0) {
                ASSERT_EQ(insert(&e), 1);
                e.inserted = true;
                live[e.key] = &e;
            }
        }
        check(live.size());
        if (round == 0) {
            afterFirst = kvt::test::Tracked();
        } else {
            EXPECT_EQ(kvt::test::Tracked(), afterFirst) << "round " << round << " took new memory";
        }
        for (auto it = live.begin(); it != live.end();) {
            if (rng() % 2 == 0) {
                ASSERT_EQ(remove(it->second), 1);
                ASSERT_EQ(it->second->freed, 1);
                it = live.erase(it);
            } else {
                ++it;
            }
        }
        check(live.size());
        for (const auto &[key, e] : live) {
            ASSERT_EQ(find(e), e) << key;
        }
    }
}

TEST(ContainerChurn, HashTableTakesItsEntriesAgain)
{
    const kvt::test::TrackedUse before = kvt::test::Tracked();
    std::vector<Element> elements;
    KVT_BASE_HASH_TABLE *table = KVTBaseHashTableCreate(CountFree);
    ASSERT_NE(table, nullptr);
    Churn(elements, [&](Element *e) { return KVTBaseHashTableInsert(table, e->key, e); },
          [&](Element *e) { return KVTBaseHashTableDelete(table, e->key); },
          [&](Element *e) { return static_cast<Element *>(KVTBaseHashTableFindData(table, e->key)); },
          [&](size_t count) { ASSERT_EQ(KVTBaseHashTableNumElements(table), static_cast<int>(count)); });
    KVTBaseHashTableFree(table);
    EXPECT_EQ(kvt::test::Tracked(), before);
    EXPECT_TRUE(EachFreedOnce(elements));
}

TEST(ContainerChurn, TreeTakesItsNodesAgain)
{
    const kvt::test::TrackedUse before = kvt::test::Tracked();
    std::vector<Element> elements;
    KVT_BASE_RBTREE *tree = KVTBaseRBTreeCreate(CompareElements, CountFree, 0);
    ASSERT_NE(tree, nullptr);
    Churn(elements, [&](Element *e) { return KVTBaseRBTreeInsert(tree, e); },
          [&](Element *e) { return KVTBaseRBTreeDeleteByData(tree, e); },
          [&](Element *e) { return static_cast<Element *>(KVTBaseRBTreeFindData(tree, e)); },
          [&](size_t count) { ASSERT_EQ(KVTBaseRBTreeNumElements(tree), static_cast<int>(count)); });
    KVTBaseRBTreeFree(tree);
    EXPECT_EQ(kvt::test::Tracked(), before);
    EXPECT_TRUE(EachFreedOnce(elements));
}

} // namespace
