// The _CM hash table: per-bucket chains sorted by reversed key, split
// lazily from the parent bucket after the table doubles.
#include "KVTRadSlibHash.h"

#include <cstdlib>

namespace {

// With 64 buckets and a threshold of 160, the first doubling comes at an average of 2.5 entries
// per bucket. next_grow doubles with the bucket count, so that ratio holds.
constexpr int kInitialBuckets = 64;
constexpr int kInitialGrow = 160;
// The end marker's key and reversed key. As the largest possible reversed value, it stops every
// ordered walk.
constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// The bucket a bucket was split from: the number without its highest set bit.
uint32_t ParentOf(uint32_t bucket)
{
    // Bucket 0 has no parent; Create sets it up, so the recursion in KVTRadSlibHashTableFixup ends
    // there.
    if (bucket == 0) {
        return 0;
    }
    // Finds the highest set bit: bucket 6 (binary 110) has top 4 and parent 2, bucket 5 has parent
    // 1, and bucket 1 has parent 0.
    uint32_t top = 1u << 31;
    while ((bucket & top) == 0) {
        top >>= 1;
    }
    return bucket & ~top;
}

// Sets up the empty bucket from its parent's chain (the parent first, when it
// is empty too): entries that now belong to a later bucket leave the chain.
// Chains are sorted by reversed key, so each bucket's entries lie together.
void KVTRadSlibHashTableFixup(KVT_RAD_HASH_TABLE *table, uint32_t bucket)
{
    const uint32_t parent = ParentOf(bucket);
    // A parent that is not yet set up is split from its own parent first, recursing down toward
    // bucket 0.
    if (table->buckets[parent] == nullptr) {
        KVTRadSlibHashTableFixup(table, parent);
    }
    KVT_RAD_HASH_ENTRY **last = &table->buckets[parent];
    uint32_t current = parent;
    // last is the link held by the previous entry, so cutting it at a boundary leaves entry->next
    // intact and the walk goes on.
    for (KVT_RAD_HASH_ENTRY *entry = *last; entry != &table->null; entry = entry->next) {
        const uint32_t real = entry->key & table->mask;
        // Example with mask 7 and parent 2 holding keys 2 and 6: reverse(2) = 0x40000000 sorts
        // before reverse(6) = 0x60000000. At key 6 the real bucket is 6, so key 2's link becomes
        // the end marker and bucket 6 starts at key 6.
        if (real != current) {
            *last = &table->null;
            table->buckets[real] = entry;
            current = real;
        }
        last = &entry->next;
    }
    // When no entry moved, the bucket gets the end marker, so it counts as set up and is not split
    // again.
    if (table->buckets[bucket] == nullptr) {
        table->buckets[bucket] = &table->null;
    }
}

// Doubles the bucket array; the new half stays empty until first used.
void KVTRadSlibHashTableGrow(KVT_RAD_HASH_TABLE *table)
{
    const int buckets = table->num_buckets * 2;
    // calloc leaves the new half null, which is how Head recognises a bucket not yet set up.
    auto **grown = static_cast<KVT_RAD_HASH_ENTRY **>(calloc(static_cast<size_t>(buckets), sizeof(KVT_RAD_HASH_ENTRY *)));
    if (grown == nullptr) {
        // next_grow also stays the same, so a later insert tries to grow again.
        return;  // the table keeps working at its present size
    }
    for (int i = 0; i < table->num_buckets; ++i) {
        grown[i] = table->buckets[i];
    }
    free(static_cast<void *>(table->buckets));
    table->buckets = grown;
    table->num_buckets = buckets;
    // 128 buckets give mask 127, so key 200 moves from bucket 200 & 63 = 8 to bucket 200 & 127 =
    // 72 once that bucket is set up.
    table->mask = static_cast<uint32_t>(buckets - 1);
    table->next_grow *= 2;
}

// The address of the head of key's chain, the bucket set up first.
KVT_RAD_HASH_ENTRY **Head(KVT_RAD_HASH_TABLE *table, uint32_t key)
{
    const uint32_t bucket = key & table->mask;
    // Buckets are split lazily, on the first lookup or insert that lands on them.
    if (table->buckets[bucket] == nullptr) {
        KVTRadSlibHashTableFixup(table, bucket);
    }
    return &table->buckets[bucket];
}

// The link that points at key's entry, or null when it is absent.
KVT_RAD_HASH_ENTRY **LinkOf(KVT_RAD_HASH_TABLE *table, uint32_t key)
{
    const uint32_t reversed = KVTRadSlibHashReverse(key);
    for (KVT_RAD_HASH_ENTRY **link = Head(table, key); *link != &table->null; link = &(*link)->next) {
        // Because chains are ordered by reversed key, the first larger reversed key proves the key
        // is absent without walking the rest.
        if ((*link)->reversed > reversed) {
            break;
        }
        if ((*link)->key == key) {
            return link;
        }
    }
    return nullptr;
}

} // namespace

uint32_t KVTRadSlibHashReverse(uint32_t key)
{
    uint32_t reversed = 0;
    // Low key bits become high ones: key 1 gives 0x80000000 and key 6 gives 0x60000000. Keys that
    // share a bucket share their low bits, so they sort next to each other.
    for (int bit = 0; bit < 32; ++bit) {
        reversed = (reversed << 1) | ((key >> bit) & 1u);
    }
    return reversed;
}

KVT_RAD_HASH_TABLE *KVTRadSlibHashTableCreate_CM(KVTRadSlibHashFree free_data)
{
    auto *table = static_cast<KVT_RAD_HASH_TABLE *>(calloc(1, sizeof(KVT_RAD_HASH_TABLE)));
    if (table == nullptr) {
        return nullptr;
    }
    table->buckets = static_cast<KVT_RAD_HASH_ENTRY **>(calloc(kInitialBuckets, sizeof *table->buckets));
    if (table->buckets == nullptr) {
        free(table);
        return nullptr;
    }
    table->num_buckets = kInitialBuckets;
    table->mask = kInitialBuckets - 1;
    table->next_grow = kInitialGrow;
    table->free = free_data;
    // The marker sorts after every entry and links to itself. Bucket 0 starts at it as the root of
    // every split.
    table->null.reversed = kAllBits;
    table->null.key = kAllBits;
    table->null.next = &table->null;
    table->buckets[0] = &table->null;
    return table;
}

KVT_RAD_HASH_ENTRY *KVTRadSlibHashTableFind_CM(KVT_RAD_HASH_TABLE *table, uint32_t key)
{
    if (table == nullptr) {
        return nullptr;
    }
    KVT_RAD_HASH_ENTRY **link = LinkOf(table, key);
    return link != nullptr ? *link : nullptr;
}

void *KVTRadSlibHashTableFindData_CM(KVT_RAD_HASH_TABLE *table, uint32_t key)
{
    KVT_RAD_HASH_ENTRY *entry = KVTRadSlibHashTableFind_CM(table, key);
    return entry != nullptr ? entry->data : nullptr;
}

int KVTRadSlibHashTableInsert_CM(KVT_RAD_HASH_TABLE *table, uint32_t key, void *data)
{
    if (table == nullptr || data == nullptr) {
        return 0;
    }
    const uint32_t reversed = KVTRadSlibHashReverse(key);
    KVT_RAD_HASH_ENTRY **link = Head(table, key);
    // Stops at the first entry with a greater reversed key, so the new entry goes in front of it
    // and the order holds. An equal key met on the way refuses the insert.
    for (; *link != &table->null && (*link)->reversed <= reversed; link = &(*link)->next) {
        if ((*link)->key == key) {
            return 0;
        }
    }
    auto *entry = static_cast<KVT_RAD_HASH_ENTRY *>(malloc(sizeof(KVT_RAD_HASH_ENTRY)));
    if (entry == nullptr) {
        return 0;
    }
    *entry = KVT_RAD_HASH_ENTRY{*link, reversed, key, data};
    *link = entry;
    // Only a new entry raises the count; the 160th insert doubles the initial table to 128
    // buckets.
    if (++table->num_elements >= table->next_grow) {
        KVTRadSlibHashTableGrow(table);
    }
    return 1;
}

int KVTRadSlibHashTableReplace_CM(KVT_RAD_HASH_TABLE *table, uint32_t key, void *data)
{
    if (table == nullptr || data == nullptr) {
        return 0;
    }
    KVT_RAD_HASH_ENTRY *entry = KVTRadSlibHashTableFind_CM(table, key);
    if (entry == nullptr) {
        // With no entry under the key, this becomes an insert, which may also grow the table.
        return KVTRadSlibHashTableInsert_CM(table, key, data);
    }
    // The old data goes to the callback before it is overwritten; with no callback the table only
    // drops its pointer.
    if (table->free != nullptr) {
        table->free(entry->data);
    }
    entry->data = data;
    return 1;
}

void *KVTRadSlibHashTableYank_CM(KVT_RAD_HASH_TABLE *table, uint32_t key)
{
    if (table == nullptr) {
        return nullptr;
    }
    KVT_RAD_HASH_ENTRY **link = LinkOf(table, key);
    if (link == nullptr) {
        return nullptr;
    }
    KVT_RAD_HASH_ENTRY *entry = *link;
    *link = entry->next;
    --table->num_elements;
    void *data = entry->data;
    // Only the entry record is freed; the data goes back to the caller without the callback.
    free(entry);
    return data;
}

int KVTRadSlibHashTableDelete_CM(KVT_RAD_HASH_TABLE *table, uint32_t key)
{
    void *data = KVTRadSlibHashTableYank_CM(table, key);
    // Insert refuses null data, so a null here can only mean the key was absent.
    if (data == nullptr) {
        return 0;
    }
    if (table->free != nullptr) {
        table->free(data);
    }
    return 1;
}

void KVTRadSlibHashTableFree_CM(KVT_RAD_HASH_TABLE **table)
{
    if (table == nullptr || *table == nullptr) {
        return;
    }
    KVT_RAD_HASH_TABLE *t = *table;
    for (int i = 0; i < t->num_buckets; ++i) {
        KVT_RAD_HASH_ENTRY *entry = t->buckets[i];
        // Buckets never set up are null and skipped. Each chain stops at the marker, which lives
        // inside the table and is freed along with it.
        while (entry != nullptr && entry != &t->null) {
            KVT_RAD_HASH_ENTRY *next = entry->next;
            if (t->free != nullptr) {
                t->free(entry->data);
            }
            free(entry);
            entry = next;
        }
    }
    free(static_cast<void *>(t->buckets));
    free(t);
    *table = nullptr;
}
