// The hash table beside std::unordered_map and the red-black tree beside
// std::map: the same keys inserted in one random order and looked up in
// another, 10^5 and 10^6 of them. The hash table's key is the caller's 32-bit
// hash, so the unordered_map hashes a key to itself (std::hash of an integer
// does): the same hash. The tree holds the caller's records and orders them
// through its compare callback; the map keys the same records by their key.
// Building the keys and dropping the containers stay outside the clock.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "KVTBaseHash.h"
#include "KVTBaseRBTree.h"
#include "PeerRow.h"

namespace kvt::bench {

namespace {

struct Record {
    uint32_t key;
    uint32_t value;
};

struct Work {
    std::vector<Record> records;      // distinct keys, in insertion order
    std::vector<uint32_t> lookups;    // indexes into records, another order
};

Work MakeWork(size_t n)
{
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::vector<uint32_t> keys;
    while (keys.size() < n) {
        for (size_t i = keys.size(); i < n; ++i) {
            keys.push_back(static_cast<uint32_t>(rng()));
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    std::shuffle(keys.begin(), keys.end(), rng);
    Work work;
    for (size_t i = 0; i < n; ++i) {
        work.records.push_back({keys[i], static_cast<uint32_t>(i)});
        work.lookups.push_back(static_cast<uint32_t>(i));
    }
    std::shuffle(work.lookups.begin(), work.lookups.end(), rng);
    return work;
}

TimedRun OursHash(Lazy<Work> work)
{
    return [work] {
        auto *records = const_cast<Record *>(work->records.data());
        KVT_BASE_HASH_TABLE *table = nullptr;
        const double seconds = Seconds([&] {
            table = KVTBaseHashTableCreate(nullptr);
            for (size_t i = 0; i < work->records.size(); ++i) {
                KVTBaseHashTableInsert(table, records[i].key, &records[i]);
            }
            for (uint32_t i : work->lookups) {
                Keep(KVTBaseHashTableFindData(table, records[i].key));
            }
        });
        KVTBaseHashTableFree(table);
        return seconds;
    };
}

// The same work through a standard container keyed by the records' keys.
template <typename Map>
TimedRun PeerMap(Lazy<Work> work)
{
    return [work] {
        const Record *records = work->records.data();
        auto map = std::make_unique<Map>();
        const double seconds = Seconds([&] {
            for (size_t i = 0; i < work->records.size(); ++i) {
                map->emplace(records[i].key, &records[i]);
            }
            for (uint32_t i : work->lookups) {
                Keep(map->find(records[i].key)->second);
            }
        });
        map.reset();
        return seconds;
    };
}

int CompareRecords(const void *a, const void *b)
{
    const uint32_t x = static_cast<const Record *>(a)->key;
    const uint32_t y = static_cast<const Record *>(b)->key;
    return (x > y) - (x < y);
}

TimedRun OursTree(Lazy<Work> work)
{
    return [work] {
        auto *records = const_cast<Record *>(work->records.data());
        KVT_BASE_RBTREE *tree = nullptr;
        const double seconds = Seconds([&] {
            tree = KVTBaseRBTreeCreate(CompareRecords, nullptr, 0);
            for (size_t i = 0; i < work->records.size(); ++i) {
                KVTBaseRBTreeInsert(tree, &records[i]);
            }
            for (uint32_t i : work->lookups) {
                Keep(KVTBaseRBTreeFindData(tree, &records[i]));
            }
        });
        KVTBaseRBTreeFree(tree);
        return seconds;
    };
}

} // namespace

std::vector<PeerRow> ContainerRows()
{
    struct Size {
        const char *name;
        size_t n;
        Lazy<Work> work;
    };
    const Size sizes[] = {{"1e5", 100000, Lazy<Work>([] { return MakeWork(100000); })},
                          {"1e6", 1000000, Lazy<Work>([] { return MakeWork(1000000); })}};
    std::vector<PeerRow> rows;
    for (const Size &s : sizes) {
        rows.push_back({std::string("hash table insert + lookup, ") + s.name + " keys, vs std::unordered_map", 1.0,
                        2.0 * static_cast<double>(s.n), OursHash(s.work),
                        PeerMap<std::unordered_map<uint32_t, const Record *>>(s.work)});
    }
    for (const Size &s : sizes) {
        rows.push_back({std::string("red-black tree insert + lookup, ") + s.name + " keys, vs std::map", 1.0,
                        2.0 * static_cast<double>(s.n), OursTree(s.work),
                        PeerMap<std::map<uint32_t, const Record *>>(s.work)});
    }
    return rows;
}

} // namespace kvt::bench
