// Split-ordered hash table. Entries sorted by bit-reversed key keep every
// bucket's entries together, and a bucket's entries sort before those of the
// buckets split off it later; so doubling the bucket array only copies the
// slots, and a new bucket takes its entries from its parent's chain in one
// piece the first time it is used. Entries come from the table's own pool of
// records, which lies behind the public record in one allocation.
#include "KVTBaseHash.h"

#include <array>
#include <cstring>
#include <new>

#include "KVTBaseMemory.h"
#include "KVTBaseRecordPool.h"

namespace {

using Table = kvt::base::WithRecordPool<KVT_BASE_HASH_TABLE, KVT_BASE_HASH_ENTRY>;

kvt::base::RecordPool &Entries(KVT_BASE_HASH_TABLE *table)
{
    return Table::PoolOf(table);
}

constexpr int kInitialBuckets = 64;

// The bucket count grows by doubling; the threshold stays at 2.5 times it.
constexpr int GrowthThreshold(int buckets)
{
    return buckets * 5 / 2;
}

// Every byte value with its 8 bits in reverse order.
constexpr std::array<unsigned char, 256> reversed_byte = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            r |= ((v >> bit) & 1u) << (7 - bit);
        }
        t[v] = static_cast<unsigned char>(r);
    }
    return t;
}();

// Every byte value with its highest set bit cleared (0 for 0).
constexpr std::array<unsigned char, 256> parent_byte = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned v = 1; v < 256; ++v) {
        unsigned high = 0x80;
        while ((v & high) == 0) {
            high >>= 1;
        }
        t[v] = static_cast<unsigned char>(v & ~high);
    }
    return t;
}();

inline uint32_t ReverseKey(uint32_t key)
{
    return static_cast<uint32_t>(reversed_byte[key >> 24]) | static_cast<uint32_t>(reversed_byte[(key >> 16) & 0xFF]) << 8 |
           static_cast<uint32_t>(reversed_byte[(key >> 8) & 0xFF]) << 16 |
           static_cast<uint32_t>(reversed_byte[key & 0xFF]) << 24;
}

// The bucket with b's highest set bit cleared; bucket 0 is its own parent.
int ParentBucket(int b)
{
    const auto u = static_cast<uint32_t>(b);
    for (int shift = 24; shift > 0; shift -= 8) {
        const uint32_t top = u >> shift;
        if (top != 0) {
            return static_cast<int>(parent_byte[top] << shift | (u & ((1u << shift) - 1)));
        }
    }
    return parent_byte[u];
}

KVT_BASE_HASH_ENTRY *Sentinel(KVT_BASE_HASH_TABLE *table)
{
    return &table->sentinel;
}

// Sets up bucket b, whose slot is empty: the entries of b (and of any other
// bucket not set up yet that lies further along the parent's chain) are cut
// off the parent's chain and their slots point at them.
void KVTBaseHashTableFixup(KVT_BASE_HASH_TABLE *table, int b)
{
    const int parent = ParentBucket(b);
    if (table->buckets[parent] == nullptr) {
        KVTBaseHashTableFixup(table, parent);
    }
    int current = parent;
    KVT_BASE_HASH_ENTRY **link = &table->buckets[parent];
    for (KVT_BASE_HASH_ENTRY *e = *link; e != Sentinel(table); e = *link) {
        const int bucket = static_cast<int>(e->key & static_cast<uint32_t>(table->mask));
        if (bucket != current) {
            *link = Sentinel(table);
            table->buckets[bucket] = e;
            current = bucket;
        }
        link = &e->next;
    }
    if (table->buckets[b] == nullptr) {
        table->buckets[b] = Sentinel(table);
    }
}

// The slot of key's bucket, set up first when needed.
inline KVT_BASE_HASH_ENTRY **BucketOf(KVT_BASE_HASH_TABLE *table, uint32_t key)
{
    const int b = static_cast<int>(key & static_cast<uint32_t>(table->mask));
    if (table->buckets[b] == nullptr) {
        KVTBaseHashTableFixup(table, b);
    }
    return &table->buckets[b];
}

// The link that points at the first entry of key's chain whose reversed key is
// not below reversed; the chain is sorted, so the search stops there.
inline KVT_BASE_HASH_ENTRY **FindLink(KVT_BASE_HASH_TABLE *table, uint32_t key, uint32_t reversed)
{
    KVT_BASE_HASH_ENTRY **link = BucketOf(table, key);
    while (*link != Sentinel(table) && (*link)->reversedKey < reversed) {
        link = &(*link)->next;
    }
    return link;
}

// The entry holding key, or null; link receives the link that points at it.
inline KVT_BASE_HASH_ENTRY *FindEntry(KVT_BASE_HASH_TABLE *table, uint32_t key, KVT_BASE_HASH_ENTRY ***link = nullptr)
{
    KVT_BASE_HASH_ENTRY **at = FindLink(table, key, ReverseKey(key));
    if (link != nullptr) {
        *link = at;
    }
    return *at != Sentinel(table) && (*at)->key == key ? *at : nullptr;
}

// Doubles the bucket array; the new half stays empty until used. When memory
// is short the table keeps its size and the next insert tries again.
void Grow(KVT_BASE_HASH_TABLE *table)
{
    const auto oldSize = static_cast<size_t>(table->numBuckets);
    auto **larger = static_cast<KVT_BASE_HASH_ENTRY **>(KVTBaseMemoryMalloc(2 * oldSize * sizeof(KVT_BASE_HASH_ENTRY *)));
    if (larger == nullptr) {
        return;
    }
    std::memcpy(larger, table->buckets, oldSize * sizeof(KVT_BASE_HASH_ENTRY *));
    std::memset(larger + oldSize, 0, oldSize * sizeof(KVT_BASE_HASH_ENTRY *));
    KVTBaseMemoryFree(table->buckets);
    table->buckets = larger;
    table->numBuckets *= 2;
    table->nextGrow = GrowthThreshold(table->numBuckets);
    table->mask = table->numBuckets - 1;
}

void FreeData(const KVT_BASE_HASH_TABLE *table, void *data)
{
    if (table->freeData != nullptr) {
        table->freeData(data);
    }
}

} // namespace

KVT_BASE_HASH_TABLE *KVTBaseHashTableCreate(KVTBaseHashFreeFunc freeData) noexcept
{
    void *memory = KVTBaseMemoryMalloc(sizeof(Table));
    if (memory == nullptr) {
        return nullptr;
    }
    auto **buckets = static_cast<KVT_BASE_HASH_ENTRY **>(KVTBaseMemoryMalloc(kInitialBuckets * sizeof(KVT_BASE_HASH_ENTRY *)));
    if (buckets == nullptr) {
        KVTBaseMemoryFree(memory);
        return nullptr;
    }
    KVT_BASE_HASH_TABLE *table = &(new (memory) Table{})->record;
    std::memset(buckets, 0, kInitialBuckets * sizeof(KVT_BASE_HASH_ENTRY *));
    table->numElements = 0;
    table->numBuckets = kInitialBuckets;
    table->nextGrow = GrowthThreshold(kInitialBuckets);
    table->mask = kInitialBuckets - 1;
    table->freeData = freeData;
    table->sentinel = KVT_BASE_HASH_ENTRY{Sentinel(table), 0, 0, nullptr};
    table->buckets = buckets;
    table->buckets[0] = Sentinel(table);
    return table;
}

int KVTBaseHashTableInsert(KVT_BASE_HASH_TABLE *table, uint32_t key, void *data) noexcept
{
    if (table == nullptr || data == nullptr) {
        return 0;
    }
    const uint32_t reversed = ReverseKey(key);
    KVT_BASE_HASH_ENTRY **link = FindLink(table, key, reversed);
    if (*link != Sentinel(table) && (*link)->reversedKey == reversed) {
        return 0;
    }
    void *record = Entries(table).Take();
    if (record == nullptr) {
        return 0;
    }
    auto *entry = new (record) KVT_BASE_HASH_ENTRY{*link, reversed, key, data};
    *link = entry;
    if (++table->numElements >= table->nextGrow) {
        Grow(table);
    }
    return 1;
}

int KVTBaseHashTableReplace(KVT_BASE_HASH_TABLE *table, uint32_t key, void *data) noexcept
{
    if (table == nullptr || data == nullptr) {
        return 0;
    }
    KVT_BASE_HASH_ENTRY *entry = FindEntry(table, key);
    if (entry == nullptr) {
        return KVTBaseHashTableInsert(table, key, data);
    }
    // Storing the pointer that is there already must not free it.
    if (entry->data != data) {
        FreeData(table, entry->data);
        entry->data = data;
    }
    return 1;
}

void *KVTBaseHashTableFindData(KVT_BASE_HASH_TABLE *table, uint32_t key) noexcept
{
    if (table == nullptr) {
        return nullptr;
    }
    const KVT_BASE_HASH_ENTRY *entry = FindEntry(table, key);
    return entry != nullptr ? entry->data : nullptr;
}

void *KVTBaseHashTableYank(KVT_BASE_HASH_TABLE *table, uint32_t key) noexcept
{
    if (table == nullptr) {
        return nullptr;
    }
    KVT_BASE_HASH_ENTRY **link = nullptr;
    KVT_BASE_HASH_ENTRY *entry = FindEntry(table, key, &link);
    if (entry == nullptr) {
        return nullptr;
    }
    *link = entry->next;
    --table->numElements;
    void *data = entry->data;
    Entries(table).Give(entry);
    return data;
}

int KVTBaseHashTableDelete(KVT_BASE_HASH_TABLE *table, uint32_t key) noexcept
{
    void *data = KVTBaseHashTableYank(table, key);
    if (data == nullptr) {
        return 0;
    }
    FreeData(table, data);
    return 1;
}

void KVTBaseHashTableFree(KVT_BASE_HASH_TABLE *table) noexcept
{
    if (table == nullptr) {
        return;
    }
    // Entries of buckets never set up still sit in an ancestor's chain. The
    // entries themselves go back with their pool.
    for (int b = 0; table->freeData != nullptr && b < table->numBuckets; ++b) {
        for (KVT_BASE_HASH_ENTRY *e = table->buckets[b]; e != nullptr && e != Sentinel(table); e = e->next) {
            table->freeData(e->data);
        }
    }
    Entries(table).Release();
    KVTBaseMemoryFree(table->buckets);
    KVTBaseMemoryFree(table);
}

int KVTBaseHashTableNumElements(KVT_BASE_HASH_TABLE *table) noexcept
{
    return table != nullptr ? table->numElements : 0;
}

int KVTBaseHashTableWalk(KVT_BASE_HASH_TABLE *table, KVTBaseHashWalkFunc callback, void *context) noexcept
{
    if (table == nullptr || callback == nullptr) {
        return 0;
    }
    for (int b = table->numBuckets - 1; b >= 0; --b) {
        if (table->buckets[b] == nullptr) {
            KVTBaseHashTableFixup(table, b);
        }
        // The next entry is read first: the callback may delete this one.
        for (KVT_BASE_HASH_ENTRY *e = table->buckets[b]; e != Sentinel(table);) {
            KVT_BASE_HASH_ENTRY *next = e->next;
            if (const int answer = callback(context, e->data); answer != 0) {
                return answer;
            }
            e = next;
        }
    }
    return 0;
}
