// Tracked memory: one process-wide table of blocks in a plain list and in
// numbered groups, with running totals. Blocks come from malloc; the table
// only records them. An address index finds a block's node in constant time.
#include "KVTBaseMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KVTBaseBit.h"
#include "KVTBaseMemoryIndex.h"

namespace {

constexpr int kMaxGroups = 512;        // groups in existence at once
constexpr int kGroupNumbers = 544;     // maxId: numbers the map can hold
constexpr int kGroupMapBytes = kGroupNumbers / 8;
constexpr int kGroupBuckets = 521;

struct MainTable {
    int32_t totMem;                    // bytes of all tracked blocks, modulo 2^32
    int32_t noOfGrp;
    int32_t maxId;
    unsigned char grpMap[kGroupMapBytes];
    KVT_BASE_MEMORY_GROUP *buckets[kGroupBuckets];
    int32_t noOfMem;                   // blocks of the plain list
    KVT_BASE_MEMORY_NODE *first;
    KVT_BASE_MEMORY_NODE *last;
    kvt::base::BlockIndex index;       // every tracked block, plain or grouped
};

MainTable KVTBaseMemoryMainTable;

// The byte totals are 32-bit counters that wrap.
void AddBytes(int32_t &total, uint64_t size, bool add)
{
    const auto delta = static_cast<uint32_t>(size);
    const auto current = static_cast<uint32_t>(total);
    total = static_cast<int32_t>(add ? current + delta : current - delta);
}

// A doubly linked list of nodes given by its two ends (the plain list or a
// group's list).
struct NodeList {
    KVT_BASE_MEMORY_NODE *&first;
    KVT_BASE_MEMORY_NODE *&last;

    void Append(KVT_BASE_MEMORY_NODE *node)
    {
        node->prev = last;
        node->next = nullptr;
        if (last != nullptr) {
            last->next = node;
        } else {
            first = node;
        }
        last = node;
    }

    void Unlink(KVT_BASE_MEMORY_NODE *node)
    {
        (node->prev != nullptr ? node->prev->next : first) = node->next;
        (node->next != nullptr ? node->next->prev : last) = node->prev;
        node->prev = node->next = nullptr;
    }
};

NodeList PlainList()
{
    return NodeList{KVTBaseMemoryMainTable.first, KVTBaseMemoryMainTable.last};
}

NodeList GroupList(KVT_BASE_MEMORY_GROUP *group)
{
    return NodeList{group->first, group->last};
}

KVT_BASE_MEMORY_GROUP *FindGroup(int id)
{
    if (id < 0) {
        return nullptr;
    }
    for (KVT_BASE_MEMORY_GROUP *g = KVTBaseMemoryMainTable.buckets[id % kGroupBuckets]; g != nullptr; g = g->next) {
        if (g->grpId == id) {
            return g;
        }
    }
    return nullptr;
}

// Takes a block and its node and records them in the index; on shortage
// nothing is held and null is returned.
KVT_BASE_MEMORY_NODE *TakeBlock(size_t size, KVT_BASE_MEMORY_GROUP *group)
{
    void *memory = std::malloc(size);
    if (memory == nullptr) {
        return nullptr;
    }
    auto *node = static_cast<KVT_BASE_MEMORY_NODE *>(std::malloc(sizeof(KVT_BASE_MEMORY_NODE)));
    if (node == nullptr || !KVTBaseMemoryMainTable.index.Insert({memory, node, group})) {
        std::free(node);
        std::free(memory);
        return nullptr;
    }
    node->memory = memory;
    node->size = size;
    node->prev = node->next = nullptr;
    return node;
}

// Releases a block that is already unlinked from its list, with its node.
void ReleaseNode(KVT_BASE_MEMORY_NODE *node)
{
    std::free(node->memory);
    std::free(node);
}

// Unlinks the block of an index entry from its group or the plain list,
// reduces the totals and releases it.
void ReleaseTracked(kvt::base::BlockEntry *entry)
{
    MainTable &t = KVTBaseMemoryMainTable;
    KVT_BASE_MEMORY_NODE *node = entry->node;
    KVT_BASE_MEMORY_GROUP *group = entry->group;
    t.index.Erase(entry);
    if (group != nullptr) {
        GroupList(group).Unlink(node);
        AddBytes(group->totMem, node->size, false);
        --group->noOfMem;
    } else {
        PlainList().Unlink(node);
        --t.noOfMem;
    }
    AddBytes(t.totMem, node->size, false);
    ReleaseNode(node);
}

// Releases every record of a doubly linked list from its end back to its
// start.
template <typename Record, typename Release>
void ReleaseBackwards(Record *first, Release release)
{
    Record *record = first;
    while (record != nullptr && record->next != nullptr) {
        record = record->next;
    }
    while (record != nullptr) {
        Record *prev = record->prev;
        release(record);
        record = prev;
    }
}

// Releases a whole list of nodes with their blocks. The index is not
// touched: callers drop or clear its entries.
void KVTBaseMemoryNodeFreeAll(KVT_BASE_MEMORY_NODE *first)
{
    ReleaseBackwards(first, ReleaseNode);
}

// Releases a whole bucket chain of groups with their blocks.
void KVTBaseMemoryGroupFreeAll(KVT_BASE_MEMORY_GROUP *first)
{
    ReleaseBackwards(first, [](KVT_BASE_MEMORY_GROUP *group) {
        KVTBaseMemoryNodeFreeAll(group->first);
        std::free(group);
    });
}

void EmptyTable()
{
    MainTable &t = KVTBaseMemoryMainTable;
    t.totMem = 0;
    t.noOfGrp = 0;
    t.maxId = kGroupNumbers;
    KVTBaseBitInitBit(t.grpMap, kGroupMapBytes);
    std::memset(static_cast<void *>(t.buckets), 0, sizeof t.buckets);
    t.noOfMem = 0;
    t.first = t.last = nullptr;
    t.index.Clear();
}

bool PrintBlocks(FILE *out, const KVT_BASE_MEMORY_NODE *first)
{
    for (const KVT_BASE_MEMORY_NODE *n = first; n != nullptr; n = n->next) {
        if (std::fprintf(out, "%s\n\t\tmem len : %d\n", "-------------------------------",
                         static_cast<int>(n->size)) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void KVTBaseMemoryInit(void) noexcept
{
    EmptyTable();
}

void *KVTBaseMemoryMalloc(size_t size) noexcept
{
    KVT_BASE_MEMORY_NODE *node = TakeBlock(size, nullptr);
    if (node == nullptr) {
        return nullptr;
    }
    PlainList().Append(node);
    AddBytes(KVTBaseMemoryMainTable.totMem, size, true);
    ++KVTBaseMemoryMainTable.noOfMem;
    return node->memory;
}

int KVTBaseMemoryFree(void *p) noexcept
{
    if (p == nullptr) {
        return -1;
    }
    kvt::base::BlockEntry *entry = KVTBaseMemoryMainTable.index.Find(p);
    if (entry == nullptr) {
        // Texts copied with the C library are given back this way too.
        std::free(p);
        return -1;
    }
    // A block of a group leaves its group here, so the group's release does
    // not free it a second time.
    const bool plain = entry->group == nullptr;
    ReleaseTracked(entry);
    return plain ? 0 : -1;
}

int KVTBaseMemoryAddGroup(void) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    if (t.noOfGrp >= kMaxGroups) {
        return -1;
    }
    const int id = KVTBaseBitGetBitPosition(t.grpMap, kGroupMapBytes, 0);
    if (id < 0 || id >= t.maxId) {
        return -1;
    }
    KVTBaseBitSetBitOnPosition(t.grpMap, id, 1);
    auto *group = static_cast<KVT_BASE_MEMORY_GROUP *>(std::calloc(1, sizeof(KVT_BASE_MEMORY_GROUP)));
    if (group == nullptr) {
        KVTBaseBitSetBitOnPosition(t.grpMap, id, 0);
        return -1;
    }
    group->grpId = id;
    KVT_BASE_MEMORY_GROUP *&head = t.buckets[id % kGroupBuckets];
    group->next = head;
    if (head != nullptr) {
        head->prev = group;
    }
    head = group;
    ++t.noOfGrp;
    return id;
}

void *KVTBaseMemoryGroupAlloc(int id, size_t size) noexcept
{
    KVT_BASE_MEMORY_GROUP *group = FindGroup(id);
    if (group == nullptr) {
        return nullptr;
    }
    KVT_BASE_MEMORY_NODE *node = TakeBlock(size, group);
    if (node == nullptr) {
        return nullptr;
    }
    GroupList(group).Append(node);
    AddBytes(group->totMem, size, true);
    ++group->noOfMem;
    AddBytes(KVTBaseMemoryMainTable.totMem, size, true);
    return node->memory;
}

int KVTBaseMemoryGroupDelloc(int id, void *p) noexcept
{
    KVT_BASE_MEMORY_GROUP *group = FindGroup(id);
    if (group == nullptr || group->noOfMem == 0) {
        return -1;
    }
    kvt::base::BlockEntry *entry = KVTBaseMemoryMainTable.index.Find(p);
    if (entry == nullptr || entry->group != group) {
        return -1;
    }
    ReleaseTracked(entry);
    return 0;
}

int KVTBaseMemoryGroupFree(int id) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    KVT_BASE_MEMORY_GROUP *group = FindGroup(id);
    if (group == nullptr) {
        return -1;
    }
    (group->prev != nullptr ? group->prev->next : t.buckets[id % kGroupBuckets]) = group->next;
    if (group->next != nullptr) {
        group->next->prev = group->prev;
    }
    AddBytes(t.totMem, static_cast<uint32_t>(group->totMem), false);
    KVTBaseBitSetBitOnPosition(t.grpMap, id, 0);
    --t.noOfGrp;
    for (KVT_BASE_MEMORY_NODE *n = group->first; n != nullptr;) {
        KVT_BASE_MEMORY_NODE *next = n->next;
        t.index.Erase(t.index.Find(n->memory));
        ReleaseNode(n);
        n = next;
    }
    std::free(group);
    return 0;
}

void KVTBaseMemoryFreeAll(void) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    for (KVT_BASE_MEMORY_GROUP *&head : t.buckets) {
        KVTBaseMemoryGroupFreeAll(head);
        head = nullptr;
    }
    KVTBaseMemoryNodeFreeAll(t.first);
    EmptyTable();
    t.index.Release();
}

int KVTBaseMemoryPrintTable(FILE *out) noexcept
{
    if (out == nullptr) {
        return -1;
    }
    const MainTable &t = KVTBaseMemoryMainTable;
    bool ok = std::fprintf(out, "noOfGrp : %d\ntotMem  : %d\nmaxId   : %d\n", t.noOfGrp, t.totMem, t.maxId) >= 0;
    for (const KVT_BASE_MEMORY_GROUP *head : t.buckets) {
        for (const KVT_BASE_MEMORY_GROUP *g = head; ok && g != nullptr; g = g->next) {
            ok = std::fprintf(out, "%s\n\t grpId   : %d\n\t totMem  : %d\n\t noOfMem : %d\n",
                              "===============================", g->grpId, g->totMem, g->noOfMem) >= 0 &&
                 PrintBlocks(out, g->first);
        }
    }
    ok = ok && std::fprintf(out, "%s\nnoOfMem : %d\n", "++++++++++++++++++++++++++++++", t.noOfMem) >= 0 &&
         PrintBlocks(out, t.first);
    return ok ? 0 : -1;
}
