// The configuration tree: making and releasing its records, finders and
// accessors. Records come from tracked memory, texts from the C library; both
// go back through KVTBaseMemoryFree.
#include <cstring>

#include "KVTBaseConfInternal.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseString.h"

namespace kvt::base::conf {

namespace {

// Records are zero-filled, so every pointer and list link starts null. The free functions rely on
// this when a constructor fails partway.
template <typename Record>
Record *NewRecord()
{
    auto *record = static_cast<Record *>(KVTBaseMemoryMalloc(sizeof(Record)));
    if (record != nullptr) {
        memset(static_cast<void *>(record), 0, sizeof(Record));
    }
    return record;
}

} // namespace

// A null or empty name1 becomes "main", and an empty name2 is not stored. If a copy fails, the
// partial section is freed, which also nulls cs, so null is returned.
KVT_BASE_CONF_SECTION *NewSection(KVT_BASE_CONF_SECTION *parent, const char *name1, const char *name2, int lineno)
{
    auto *cs = NewRecord<KVT_BASE_CONF_SECTION>();
    if (cs == nullptr) {
        return nullptr;
    }
    cs->item.kind = KVT_BASE_CONF_ITEM_SECTION;
    cs->item.parent = parent;
    cs->item.lineno = lineno;
    cs->name1 = KVTBaseStringSafeDup(name1 != nullptr && name1[0] != '\0' ? name1 : "main");
    if (name2 != nullptr && name2[0] != '\0') {
        cs->name2 = KVTBaseStringSafeDup(name2);
    }
    // The name2 test repeats the one above, so a missing name2 is not taken as a failed copy.
    if (cs->name1 == nullptr || (name2 != nullptr && name2[0] != '\0' && cs->name2 == nullptr)) {
        KVTBaseConfSectionFree(&cs);
    }
    return cs;
}

// The attribute and the value are copied. If either copy fails, the pair is freed and nulled, so
// null is returned.
KVT_BASE_CONF_PAIR *NewPair(KVT_BASE_CONF_SECTION *parent, const char *attr, const char *value, int op, int lineno)
{
    auto *pair = NewRecord<KVT_BASE_CONF_PAIR>();
    if (pair == nullptr) {
        return nullptr;
    }
    pair->item.kind = KVT_BASE_CONF_ITEM_PAIR;
    pair->item.parent = parent;
    pair->item.lineno = lineno;
    pair->attr = KVTBaseStringSafeDup(attr);
    pair->value = KVTBaseStringSafeDup(value);
    pair->op = op;
    if (pair->attr == nullptr || pair->value == nullptr) {
        KVTBaseConfPairFree(&pair);
    }
    return pair;
}

// Appends item together with any items already linked after it, which Include uses to move a whole
// list at once. The list is walked from its head on each call, and cs must not be null.
void AppendChild(KVT_BASE_CONF_SECTION *cs, KVT_BASE_CONF_ITEM *item)
{
    KVT_BASE_CONF_ITEM **tail = &cs->children;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = item;
}

} // namespace kvt::base::conf

namespace {

const KVT_BASE_CONF_SECTION *AsSection(const KVT_BASE_CONF_ITEM *item)
{
    return reinterpret_cast<const KVT_BASE_CONF_SECTION *>(item);
}

KVT_BASE_CONF_PAIR *AsPair(const KVT_BASE_CONF_ITEM *item)
{
    return reinterpret_cast<KVT_BASE_CONF_PAIR *>(const_cast<KVT_BASE_CONF_ITEM *>(item));
}

// The first pair named name (any pair for null) from item on.
KVT_BASE_CONF_PAIR *PairFrom(const KVT_BASE_CONF_ITEM *item, const char *name)
{
    for (; item != nullptr; item = item->next) {
        if (item->kind == KVT_BASE_CONF_ITEM_PAIR && (name == nullptr || strcmp(AsPair(item)->attr, name) == 0)) {
            return AsPair(item);
        }
    }
    return nullptr;
}

// The first section named name (any section for null) from item on.
KVT_BASE_CONF_SECTION *SectionFrom(const KVT_BASE_CONF_ITEM *item, const char *name)
{
    for (; item != nullptr; item = item->next) {
        if (item->kind == KVT_BASE_CONF_ITEM_SECTION &&
            (name == nullptr || strcmp(AsSection(item)->name1, name) == 0)) {
            return const_cast<KVT_BASE_CONF_SECTION *>(AsSection(item));
        }
    }
    return nullptr;
}

// Releases the strings that a binding with a null base stored through the
// section's table.
void ReleaseBoundStrings(const KVT_BASE_CONF_SECTION *cs)
{
    if (cs->variables == nullptr || cs->base != nullptr) {
        return;
    }
    for (const KVT_BASE_CONF_PARSER *row = cs->variables; row->name != nullptr; ++row) {
        if (row->type == KVT_BASE_CONF_TYPE_STRING && row->data != nullptr) {
            char **target = static_cast<char **>(row->data);
            KVTBaseMemoryFree(*target);
            *target = nullptr;
        }
    }
}

} // namespace

// Recursion follows the nesting of sections, which KVTBaseConfSectionRead limits to
// kMaxSectionDepth for trees it reads. next is saved before each item is freed, because freeing
// releases the link. *pp is nulled at the end.
void KVTBaseConfSectionFree(KVT_BASE_CONF_SECTION **pp) noexcept
{
    if (pp == nullptr || *pp == nullptr) {
        return;
    }
    KVT_BASE_CONF_SECTION *cs = *pp;
    ReleaseBoundStrings(cs);
    KVT_BASE_CONF_ITEM *item = cs->children;
    while (item != nullptr) {
        KVT_BASE_CONF_ITEM *next = item->next;
        if (item->kind == KVT_BASE_CONF_ITEM_SECTION) {
            auto *child = reinterpret_cast<KVT_BASE_CONF_SECTION *>(item);
            KVTBaseConfSectionFree(&child);
        } else {
            KVT_BASE_CONF_PAIR *pair = AsPair(item);
            KVTBaseConfPairFree(&pair);
        }
        item = next;
    }
    KVTBaseMemoryFree(cs->name1);
    KVTBaseMemoryFree(cs->name2);
    KVTBaseMemoryFree(cs);
    *pp = nullptr;
}

// Frees both texts and the record, then nulls the caller's pointer; null input is ignored.
void KVTBaseConfPairFree(KVT_BASE_CONF_PAIR **pp) noexcept
{
    if (pp == nullptr || *pp == nullptr) {
        return;
    }
    KVTBaseMemoryFree((*pp)->attr);
    KVTBaseMemoryFree((*pp)->value);
    KVTBaseMemoryFree(*pp);
    *pp = nullptr;
}

// When sub is given it is searched instead of cs. Only direct children are searched, and a null
// name matches the first pair.
KVT_BASE_CONF_PAIR *KVTBaseConfPairFind(const KVT_BASE_CONF_SECTION *cs, const KVT_BASE_CONF_SECTION *sub,
                                        const char *name) noexcept
{
    const KVT_BASE_CONF_SECTION *where = sub != nullptr ? sub : cs;
    return where != nullptr ? PairFrom(where->children, name) : nullptr;
}

// To iterate, call with prev null, then pass each result back in. After the first call, only
// prev's own list is followed, so cs and sub no longer matter.
KVT_BASE_CONF_PAIR *KVTBaseConfPairFindNext(const KVT_BASE_CONF_SECTION *cs, const KVT_BASE_CONF_SECTION *sub,
                                            const KVT_BASE_CONF_PAIR *prev, const char *name) noexcept
{
    if (prev == nullptr) {
        return KVTBaseConfPairFind(cs, sub, name);
    }
    return PairFrom(prev->item.next, name);
}

// Only the first pair with that name counts; later duplicates are reached only through
// KVTBaseConfPairFindNext.
const char *KVTBaseConfSectionValueFind(const KVT_BASE_CONF_SECTION *cs, const KVT_BASE_CONF_SECTION *sub,
                                        const char *name) noexcept
{
    const KVT_BASE_CONF_PAIR *pair = KVTBaseConfPairFind(cs, sub, name);
    return pair != nullptr ? pair->value : nullptr;
}

// Only direct children are searched, not deeper sections.
KVT_BASE_CONF_SECTION *KVTBaseConfSectionSubFind(const KVT_BASE_CONF_SECTION *cs, const char *name) noexcept
{
    if (cs == nullptr || name == nullptr) {
        return nullptr;
    }
    return SectionFrom(cs->children, name);
}

// A null name returns cs itself rather than searching.
KVT_BASE_CONF_SECTION *KVTBaseConfSectionFind(const KVT_BASE_CONF_SECTION *cs, const char *name) noexcept
{
    if (name == nullptr) {
        return const_cast<KVT_BASE_CONF_SECTION *>(cs);
    }
    return KVTBaseConfSectionSubFind(cs, name);
}

// This follows the same pattern as KVTBaseConfPairFindNext: a null prev starts at cs's first
// child, and after that cs is ignored.
KVT_BASE_CONF_SECTION *KVTBaseConfSubsectionFindNext(const KVT_BASE_CONF_SECTION *cs,
                                                     const KVT_BASE_CONF_SECTION *prev, const char *name) noexcept
{
    if (prev != nullptr) {
        return SectionFrom(prev->item.next, name);
    }
    return cs != nullptr ? SectionFrom(cs->children, name) : nullptr;
}

// Visits every child in file order, pairs and sections alike.
KVT_BASE_CONF_ITEM *KVTBaseConfItemFindNext(const KVT_BASE_CONF_SECTION *cs, const KVT_BASE_CONF_ITEM *prev) noexcept
{
    if (prev != nullptr) {
        return prev->next;
    }
    return cs != nullptr ? cs->children : nullptr;
}

const char *KVTBaseConfPairAttr(const KVT_BASE_CONF_PAIR *pair) noexcept
{
    return pair != nullptr ? pair->attr : nullptr;
}

const char *KVTBaseConfPairValue(const KVT_BASE_CONF_PAIR *pair) noexcept
{
    return pair != nullptr ? pair->value : nullptr;
}

const char *KVTBaseConfSectionName1(const KVT_BASE_CONF_SECTION *cs) noexcept
{
    return cs != nullptr ? cs->name1 : nullptr;
}

const char *KVTBaseConfSectionName2(const KVT_BASE_CONF_SECTION *cs) noexcept
{
    return cs != nullptr ? cs->name2 : nullptr;
}

// There is no null check here, unlike the name accessors, so cs must be valid.
int KVTBaseConfSectionLineno(const KVT_BASE_CONF_SECTION *cs) noexcept
{
    return cs->item.lineno;
}

// There is no null check, so pair must be valid.
int KVTBaseConfPairLineno(const KVT_BASE_CONF_PAIR *pair) noexcept
{
    return pair->item.lineno;
}

int KVTBaseConfItemIsSection(const KVT_BASE_CONF_ITEM *item) noexcept
{
    return item != nullptr && item->kind == KVT_BASE_CONF_ITEM_SECTION ? 1 : 0;
}

int KVTBaseConfItemIsPair(const KVT_BASE_CONF_ITEM *item) noexcept
{
    return item != nullptr && item->kind == KVT_BASE_CONF_ITEM_PAIR ? 1 : 0;
}

// An item that is not a pair is reported through KVTBaseErrLogAssertFail before the cast.
KVT_BASE_CONF_PAIR *KVTBaseConfItemToPair(KVT_BASE_CONF_ITEM *item) noexcept
{
    if (item == nullptr) {
        return nullptr;
    }
    if (item->kind != KVT_BASE_CONF_ITEM_PAIR) {
        KVTBaseErrLogAssertFail("KVTBaseConfParse", __LINE__);
    }
    return AsPair(item);
}

// An item that is not a section is reported through KVTBaseErrLogAssertFail before the cast.
KVT_BASE_CONF_SECTION *KVTBaseConfItemToSection(KVT_BASE_CONF_ITEM *item) noexcept
{
    if (item == nullptr) {
        return nullptr;
    }
    if (item->kind != KVT_BASE_CONF_ITEM_SECTION) {
        KVTBaseErrLogAssertFail("KVTBaseConfParse", __LINE__);
    }
    return reinterpret_cast<KVT_BASE_CONF_SECTION *>(item);
}

// This is the inverse of KVTBaseConfItemToPair and returns the item embedded in the pair.
KVT_BASE_CONF_ITEM *KVTBaseConfPairToItem(KVT_BASE_CONF_PAIR *pair) noexcept
{
    return pair != nullptr ? &pair->item : nullptr;
}

KVT_BASE_CONF_ITEM *KVTBaseConfSectionToItem(KVT_BASE_CONF_SECTION *cs) noexcept
{
    return cs != nullptr ? &cs->item : nullptr;
}
