// Tracked memory: one process-wide table of blocks in a plain list and in
// numbered groups, with running totals. Blocks come from malloc with a header
// in front (KVTBaseMemoryBlock.h). The index of their addresses
// (KVTBaseMemoryIndex.h) holds every block taken and not given back, so it
// tells a block of ours from any other pointer before anything in front of
// it is read. A plain block needs nothing more: giving it back clears its
// bit and the totals, and touches no other block. A group keeps a slot table
// of its blocks, so that releasing the group visits its blocks only.
#include "KVTBaseMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KVTBaseBit.h"
#include "KVTBaseMemoryBlock.h"
#include "KVTBaseMemoryIndex.h"

using kvt::base::BlockHeader;
using kvt::base::BlockIndex;
using kvt::base::BlockList;
using kvt::base::BlockOf;
using kvt::base::HeaderOf;
using kvt::base::kMaxBlockSize;
using kvt::base::kOrphanOwner;
using kvt::base::kPlainOwner;

namespace {

constexpr int kMaxGroups = 512;        // groups in existence at once
constexpr int kGroupNumbers = 544;     // maxId: numbers the map can hold
constexpr int kGroupMapBytes = kGroupNumbers / 8;
constexpr int kGroupBuckets = 521;

struct Group {
    int32_t grpId = 0;
    int32_t totMem = 0;                // bytes in the group's blocks, modulo 2^32
    BlockList blocks;                  // its count is the group's noOfMem
    Group *prev = nullptr;             // neighbours in the bucket chain
    Group *next = nullptr;
};

struct MainTable {
    int32_t totMem = 0;                // bytes of all tracked blocks, modulo 2^32
    int32_t noOfGrp = 0;
    int32_t maxId = kGroupNumbers;
    int32_t noOfMem = 0;               // blocks of the plain list
    uint64_t taken = 0;                // plain blocks ever taken: the last one's number of taking
    unsigned char grpMap[kGroupMapBytes] = {};
    Group *buckets[kGroupBuckets] = {};
    // Every block taken and not given back: plain, grouped, and those that
    // KVTBaseMemoryInit let go of (orphans: no longer counted or printed,
    // but still given back correctly).
    BlockIndex index;
};

constinit MainTable KVTBaseMemoryMainTable;

// The byte totals are 32-bit counters that wrap.
void AddBytes(int32_t &total, uint64_t size, bool add)
{
    const auto delta = static_cast<uint32_t>(size);
    const auto current = static_cast<uint32_t>(total);
    total = static_cast<int32_t>(add ? current + delta : current - delta);
}

uint32_t OwnerOf(int groupId)
{
    return static_cast<uint32_t>(groupId) + 1;
}

Group *FindGroup(int id)
{
    if (id < 0 || id >= kGroupNumbers) {
        return nullptr;
    }
    for (Group *g = KVTBaseMemoryMainTable.buckets[id % kGroupBuckets]; g != nullptr; g = g->next) {
        if (g->grpId == id) {
            return g;
        }
    }
    return nullptr;
}

// Takes a block of size bytes for owner, and a slot of list when there is
// one; null when memory is short (nothing is then held). Inlined: the plain
// list's calls, the common case, then skip the slot table's code.
[[gnu::always_inline]] inline void *TakeBlock(size_t size, uint32_t owner, BlockList *list)
{
    if (size > kMaxBlockSize) {
        return nullptr;
    }
    // Even an empty block gets a byte, so that its address lies inside what
    // malloc gave: the next allocation may start right after.
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + (size != 0 ? size : 1)));
    if (header == nullptr) {
        return nullptr;
    }
    header->size = size;
    header->owner = owner;
    void *block = BlockOf(header);
    BlockIndex &index = KVTBaseMemoryMainTable.index;
    if (!index.Add(block)) {
        std::free(header);
        return nullptr;
    }
    if (list != nullptr && !list->Add(header)) {
        index.Take(block);
        std::free(header);
        return nullptr;
    }
    return block;
}

// Gives back a block of a group or an orphan, already out of the index: it
// leaves its group's slot table and the totals, and is released.
void ReleaseUnlisted(BlockHeader *header)
{
    if (header->owner != kOrphanOwner) {
        Group *group = FindGroup(static_cast<int>(header->owner - 1));
        group->blocks.Remove(header);
        AddBytes(group->totMem, header->size, false);
        AddBytes(KVTBaseMemoryMainTable.totMem, header->size, false);
    }
    std::free(header);
}

// Releases every block of a group and drops its slot table.
void ReleaseGroupBlocks(BlockList &list)
{
    list.ForEach([](BlockHeader *header) {
        KVTBaseMemoryMainTable.index.Take(BlockOf(header));
        std::free(header);
    });
    list.ForgetAll();
}

// Drops a bucket chain of groups; empty(list) deals with each one's blocks.
template <typename Empty>
void DropGroups(Group *first, Empty empty)
{
    for (Group *g = first; g != nullptr;) {
        Group *next = g->next;
        empty(g->blocks);
        g->~Group();
        std::free(g);
        g = next;
    }
}

void EmptyTable()
{
    MainTable &t = KVTBaseMemoryMainTable;
    t.totMem = 0;
    t.noOfGrp = 0;
    t.maxId = kGroupNumbers;
    t.noOfMem = 0;
    KVTBaseBitInitBit(t.grpMap, kGroupMapBytes);
    std::memset(static_cast<void *>(t.buckets), 0, sizeof t.buckets);
}

bool PrintBlocks(FILE *out, BlockHeader *const *blocks, int32_t count)
{
    bool ok = count == 0 || blocks != nullptr;
    for (int32_t i = 0; ok && i < count; ++i) {
        ok = std::fprintf(out, "%s\n\t\tmem len : %d\n", "-------------------------------",
                          static_cast<int>(blocks[i]->size)) >= 0;
    }
    return ok;
}

// The plain blocks in the order of taking, in a malloc'd array the caller
// frees; null when there are none or memory is short.
BlockHeader **PlainInOrder()
{
    const MainTable &t = KVTBaseMemoryMainTable;
    if (t.noOfMem == 0) {
        return nullptr;
    }
    auto **headers = static_cast<BlockHeader **>(std::malloc(static_cast<size_t>(t.noOfMem) * sizeof(BlockHeader *)));
    if (headers == nullptr) {
        return nullptr;
    }
    size_t n = 0;
    t.index.ForEach([headers, &n](void *block) {
        if (HeaderOf(block)->owner == kPlainOwner) {
            headers[n++] = HeaderOf(block);
        }
    });
    std::sort(headers, headers + n, [](const BlockHeader *a, const BlockHeader *b) { return a->place < b->place; });
    return headers;
}

} // namespace

void KVTBaseMemoryInit(void) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    // Whatever is still tracked stays allocated and leaves the table.
    t.index.ForEach([](void *block) { HeaderOf(block)->owner = kOrphanOwner; });
    for (Group *head : t.buckets) {
        DropGroups(head, [](BlockList &list) { list.ForgetAll(); });
    }
    EmptyTable();
}

void *KVTBaseMemoryMalloc(size_t size) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    void *block = TakeBlock(size, kPlainOwner, nullptr);
    if (block != nullptr) {
        HeaderOf(block)->place = ++t.taken;
        ++t.noOfMem;
        AddBytes(t.totMem, size, true);
    }
    return block;
}

int KVTBaseMemoryFree(void *p) noexcept
{
    if (p == nullptr) {
        return -1;
    }
    MainTable &t = KVTBaseMemoryMainTable;
    if (!t.index.Take(p)) {
        // Texts copied with the C library are given back this way too.
        std::free(p);
        return -1;
    }
    BlockHeader *header = HeaderOf(p);
    if (header->owner == kPlainOwner) {
        --t.noOfMem;
        AddBytes(t.totMem, header->size, false);
        std::free(header);
        return 0;
    }
    // A block of a group leaves its group here, so the group's release does
    // not free it a second time.
    ReleaseUnlisted(header);
    return -1;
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
    void *memory = std::malloc(sizeof(Group));
    if (memory == nullptr) {
        KVTBaseBitSetBitOnPosition(t.grpMap, id, 0);
        return -1;
    }
    auto *group = new (memory) Group{};
    group->grpId = id;
    Group *&head = t.buckets[id % kGroupBuckets];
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
    Group *group = FindGroup(id);
    if (group == nullptr) {
        return nullptr;
    }
    void *block = TakeBlock(size, OwnerOf(id), &group->blocks);
    if (block != nullptr) {
        AddBytes(group->totMem, size, true);
        AddBytes(KVTBaseMemoryMainTable.totMem, size, true);
    }
    return block;
}

int KVTBaseMemoryGroupDelloc(int id, void *p) noexcept
{
    Group *group = FindGroup(id);
    BlockIndex &index = KVTBaseMemoryMainTable.index;
    if (group == nullptr || group->blocks.Count() == 0 || !index.Contains(p) || HeaderOf(p)->owner != OwnerOf(id)) {
        return -1;
    }
    index.Take(p);
    ReleaseUnlisted(HeaderOf(p));
    return 0;
}

int KVTBaseMemoryGroupFree(int id) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    Group *group = FindGroup(id);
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
    group->next = nullptr;
    DropGroups(group, ReleaseGroupBlocks);
    return 0;
}

void KVTBaseMemoryFreeAll(void) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    for (Group *&head : t.buckets) {
        DropGroups(head, ReleaseGroupBlocks);
        head = nullptr;
    }
    t.index.ForEach([](void *block) {
        if (HeaderOf(block)->owner == kPlainOwner) {
            KVTBaseMemoryMainTable.index.Take(block);
            std::free(HeaderOf(block));
        }
    });
    if (t.index.Empty()) {
        t.index.Clear();
    }
    EmptyTable();
}

int KVTBaseMemoryPrintTable(FILE *out) noexcept
{
    if (out == nullptr) {
        return -1;
    }
    const MainTable &t = KVTBaseMemoryMainTable;
    bool ok = std::fprintf(out, "noOfGrp : %d\ntotMem  : %d\nmaxId   : %d\n", t.noOfGrp, t.totMem, t.maxId) >= 0;
    for (const Group *head : t.buckets) {
        for (const Group *g = head; ok && g != nullptr; g = g->next) {
            ok = std::fprintf(out, "%s\n\t grpId   : %d\n\t totMem  : %d\n\t noOfMem : %d\n",
                              "===============================", g->grpId, g->totMem, g->blocks.Count()) >= 0;
            BlockHeader **blocks = g->blocks.InOrder();
            ok = ok && PrintBlocks(out, blocks, g->blocks.Count());
            std::free(blocks);
        }
    }
    ok = ok && std::fprintf(out, "%s\nnoOfMem : %d\n", "++++++++++++++++++++++++++++++", t.noOfMem) >= 0;
    if (ok) {
        BlockHeader **blocks = PlainInOrder();
        ok = PrintBlocks(out, blocks, t.noOfMem);
        std::free(blocks);
    }
    return ok ? 0 : -1;
}
