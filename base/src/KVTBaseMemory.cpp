// Tracked memory: one process-wide table of blocks in a plain list and in
// numbered groups, with running totals. Blocks come from malloc with a header
// in front (KVTBaseMemoryBlock.h): taking one fills a slot of its list's slot
// table, giving it back frees that slot, and neither touches another block.
#include "KVTBaseMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "KVTBaseBit.h"
#include "KVTBaseMemoryBlock.h"

using kvt::base::BlockHeader;
using kvt::base::BlockList;
using kvt::base::BlockOf;
using kvt::base::HeaderOf;
using kvt::base::kPlainOwner;

namespace {

constexpr int kMaxGroups = 512;        // groups in existence at once
constexpr int kGroupNumbers = 544;     // maxId: numbers the map can hold
constexpr int kGroupMapBytes = kGroupNumbers / 8;
constexpr int kGroupBuckets = 521;
// Blocks that were tracked when KVTBaseMemoryInit emptied the table: no
// longer counted or printed, but still given back correctly.
constexpr uint32_t kOrphanOwner = UINT32_MAX;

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
    unsigned char grpMap[kGroupMapBytes] = {};
    Group *buckets[kGroupBuckets] = {};
    BlockList plain;                   // its count is noOfMem
    BlockList orphans;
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

// Where a block belongs: its list, and its group (null for the plain list
// and for orphans).
struct Place {
    BlockList *list = nullptr;
    Group *group = nullptr;
};

Place PlaceOf(uint32_t owner)
{
    MainTable &t = KVTBaseMemoryMainTable;
    if (owner == kPlainOwner) {
        return {&t.plain, nullptr};
    }
    if (owner == kOrphanOwner) {
        return {&t.orphans, nullptr};
    }
    Group *group = owner <= kGroupNumbers ? FindGroup(static_cast<int>(owner - 1)) : nullptr;
    return {group != nullptr ? &group->blocks : nullptr, group};
}

// False where the 16 bytes in front of p must not be read. Every pointer
// given back comes from malloc, and one that was not taken here has the C
// library's own chunk header there; AddressSanitizer poisons that header.
bool HeaderReadable([[maybe_unused]] const void *p)
{
#if defined(__SANITIZE_ADDRESS__)
    return __asan_region_is_poisoned(const_cast<BlockHeader *>(static_cast<const BlockHeader *>(p)) - 1,
                                     sizeof(BlockHeader)) == nullptr;
#else
    return true;
#endif
}

// The header of p and where it belongs when p is a tracked block; a null
// header for any other pointer. The header is believed only when the slot it
// names holds that very header.
BlockHeader *TrackedHeader(void *p, Place &place)
{
    if (p == nullptr || !HeaderReadable(p)) {
        return nullptr;
    }
    BlockHeader *at = HeaderOf(p);
    BlockHeader copy;
    std::memcpy(&copy, at, sizeof copy);
    place = PlaceOf(copy.owner);
    return place.list != nullptr && place.list->Holds(copy, at) ? at : nullptr;
}

// Takes a block of size bytes into list; null when memory is short (nothing
// is then held).
void *TakeBlock(size_t size, BlockList &list, uint32_t owner)
{
    if (size > SIZE_MAX - sizeof(BlockHeader)) {
        return nullptr;
    }
    auto *header = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        return nullptr;
    }
    header->size = size;
    header->owner = owner;
    if (!list.Add(header)) {
        std::free(header);
        return nullptr;
    }
    return BlockOf(header);
}

// Takes a tracked block out of its list, reduces the totals and releases it.
void ReleaseTracked(BlockHeader *header, const Place &place)
{
    place.list->Remove(header);
    if (header->owner != kOrphanOwner) {
        if (place.group != nullptr) {
            AddBytes(place.group->totMem, header->size, false);
        }
        AddBytes(KVTBaseMemoryMainTable.totMem, header->size, false);
    }
    std::free(header);
}

// Releases a whole list's blocks with its slot table.
void KVTBaseMemoryNodeFreeAll(BlockList &list)
{
    list.ReleaseAll();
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

// Releases a whole bucket chain of groups with their blocks.
void KVTBaseMemoryGroupFreeAll(Group *first)
{
    DropGroups(first, KVTBaseMemoryNodeFreeAll);
}

// Moves every block of list to the orphans, which have room for them, and
// drops list's slot table.
void Orphan(BlockList &list)
{
    list.ForEach([](BlockHeader *header) {
        header->owner = kOrphanOwner;
        KVTBaseMemoryMainTable.orphans.Add(header);
    });
    list.ForgetAll();
}

void EmptyTable()
{
    MainTable &t = KVTBaseMemoryMainTable;
    t.totMem = 0;
    t.noOfGrp = 0;
    t.maxId = kGroupNumbers;
    KVTBaseBitInitBit(t.grpMap, kGroupMapBytes);
    std::memset(static_cast<void *>(t.buckets), 0, sizeof t.buckets);
}

bool PrintBlocks(FILE *out, const BlockList &list)
{
    if (list.Count() == 0) {
        return true;
    }
    BlockHeader **blocks = list.InOrder();
    bool ok = blocks != nullptr;
    for (int32_t i = 0; ok && i < list.Count(); ++i) {
        ok = std::fprintf(out, "%s\n\t\tmem len : %d\n", "-------------------------------",
                          static_cast<int>(blocks[i]->size)) >= 0;
    }
    std::free(blocks);
    return ok;
}

} // namespace

void KVTBaseMemoryInit(void) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    // Whatever is still tracked stays allocated and leaves the table. Should
    // there be no memory to keep it apart, the table stays as it is rather
    // than lose track of a block.
    uint32_t tracked = static_cast<uint32_t>(t.plain.Count());
    for (const Group *head : t.buckets) {
        for (const Group *g = head; g != nullptr; g = g->next) {
            tracked += static_cast<uint32_t>(g->blocks.Count());
        }
    }
    if (tracked != 0 && !t.orphans.Reserve(tracked)) {
        return;
    }
    for (Group *head : t.buckets) {
        DropGroups(head, Orphan);
    }
    Orphan(t.plain);
    EmptyTable();
}

void *KVTBaseMemoryMalloc(size_t size) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    void *block = TakeBlock(size, t.plain, kPlainOwner);
    if (block != nullptr) {
        AddBytes(t.totMem, size, true);
    }
    return block;
}

int KVTBaseMemoryFree(void *p) noexcept
{
    if (p == nullptr) {
        return -1;
    }
    // A block of the plain list, the common case, is told apart at once.
    MainTable &t = KVTBaseMemoryMainTable;
    BlockHeader *at = HeaderOf(p);
    if (HeaderReadable(p)) {
        BlockHeader copy;
        std::memcpy(&copy, at, sizeof copy);
        if (copy.owner == kPlainOwner && t.plain.Holds(copy, at)) {
            t.plain.Remove(at);
            AddBytes(t.totMem, copy.size, false);
            std::free(at);
            return 0;
        }
    }
    Place place;
    BlockHeader *header = TrackedHeader(p, place);
    if (header == nullptr) {
        // Texts copied with the C library are given back this way too.
        std::free(p);
        return -1;
    }
    // A block of a group leaves its group here, so the group's release does
    // not free it a second time.
    ReleaseTracked(header, place);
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
    void *block = TakeBlock(size, group->blocks, OwnerOf(id));
    if (block != nullptr) {
        AddBytes(group->totMem, size, true);
        AddBytes(KVTBaseMemoryMainTable.totMem, size, true);
    }
    return block;
}

int KVTBaseMemoryGroupDelloc(int id, void *p) noexcept
{
    Group *group = FindGroup(id);
    if (group == nullptr || group->blocks.Count() == 0) {
        return -1;
    }
    Place place;
    BlockHeader *header = TrackedHeader(p, place);
    if (header == nullptr || place.group != group) {
        return -1;
    }
    ReleaseTracked(header, place);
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
    KVTBaseMemoryGroupFreeAll(group);
    return 0;
}

void KVTBaseMemoryFreeAll(void) noexcept
{
    MainTable &t = KVTBaseMemoryMainTable;
    for (Group *&head : t.buckets) {
        KVTBaseMemoryGroupFreeAll(head);
        head = nullptr;
    }
    KVTBaseMemoryNodeFreeAll(t.plain);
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
                              "===============================", g->grpId, g->totMem, g->blocks.Count()) >= 0 &&
                 PrintBlocks(out, g->blocks);
        }
    }
    ok = ok && std::fprintf(out, "%s\nnoOfMem : %d\n", "++++++++++++++++++++++++++++++", t.plain.Count()) >= 0 &&
         PrintBlocks(out, t.plain);
    return ok ? 0 : -1;
}
