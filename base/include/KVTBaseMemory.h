/*
 * Tracked memory: every block taken through these functions is recorded in one
 * process-wide table with running totals, either in the plain list or in a
 * numbered group that can be released as a whole. The table has no lock; it
 * serves the single thread that does a program's work.
 */
#ifndef KVT_BASE_MEMORY_H
#define KVT_BASE_MEMORY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "KVTBaseExport.h"

/*
 * The two records below describe the table as it was first kept: a heap
 * record per block in doubly linked lists. They stay for code built against
 * them; the table itself now keeps a 16-byte header in front of each block,
 * an index of the blocks' addresses and a slot table per group, so that
 * giving a block back neither searches a list nor touches another block's
 * memory, and a pointer from elsewhere is known without reading around it.
 */

/* One tracked block. */
typedef struct KVTBaseMemoryNode {
    void *memory;                   /* the block handed to the caller */
    uint64_t size;                  /* size asked for */
    struct KVTBaseMemoryNode *prev; /* neighbours in the list */
    struct KVTBaseMemoryNode *next;
} KVT_BASE_MEMORY_NODE;

/* One group of blocks. */
typedef struct KVTBaseMemoryGroup {
    int32_t grpId;                  /* group number */
    int32_t totMem;                 /* bytes in the group's blocks, modulo 2^32 */
    int32_t noOfMem;                /* number of the group's blocks */
    KVT_BASE_MEMORY_NODE *first;    /* the group's blocks in the order of taking */
    KVT_BASE_MEMORY_NODE *last;
    struct KVTBaseMemoryGroup *prev; /* neighbours in the bucket chain */
    struct KVTBaseMemoryGroup *next;
} KVT_BASE_MEMORY_GROUP;

KVT_BASE_BEGIN_DECLS

/* Empties the table (totals 0, all group numbers free); releases nothing.
 * Call it once before any other memory operation. */
KVT_BASE_API void KVTBaseMemoryInit(void) KVT_BASE_NOEXCEPT;

/* Takes a block of size bytes into the plain list. Returns null when memory is
 * short; nothing is then held and the table is unchanged. */
KVT_BASE_API void *KVTBaseMemoryMalloc(size_t size) KVT_BASE_NOEXCEPT;

/* Releases p. Returns 0 for a block of the plain list; -1 for null (nothing
 * done) and for any other pointer, which is released all the same: a block of
 * a group leaves its group, an untracked pointer goes to free(). */
KVT_BASE_API int KVTBaseMemoryFree(void *p) KVT_BASE_NOEXCEPT;

/* Makes a new empty group. Returns its number (lowest free first), or -1 when
 * 512 groups exist or memory is short; the table is then unchanged. */
KVT_BASE_API int KVTBaseMemoryAddGroup(void) KVT_BASE_NOEXCEPT;

/* Takes a block of size bytes into group id. Returns null when the group does
 * not exist or memory is short; the table is then unchanged. */
KVT_BASE_API void *KVTBaseMemoryGroupAlloc(int id, size_t size) KVT_BASE_NOEXCEPT;

/* Releases block p of group id. Returns 0; -1 when the group does not exist or
 * does not hold p, and then p is not released. */
KVT_BASE_API int KVTBaseMemoryGroupDelloc(int id, void *p) KVT_BASE_NOEXCEPT;

/* Releases group id with all its blocks and frees its number. Returns 0; -1
 * when there is no such group (nothing changes). */
KVT_BASE_API int KVTBaseMemoryGroupFree(int id) KVT_BASE_NOEXCEPT;

/* Releases every group and every block of the plain list, then empties the
 * table as KVTBaseMemoryInit does. */
KVT_BASE_API void KVTBaseMemoryFreeAll(void) KVT_BASE_NOEXCEPT;

/* Writes the table: totals, each group with its blocks, the plain list.
 * Returns 0; -1 for a null stream or a failed write. */
KVT_BASE_API int KVTBaseMemoryPrintTable(FILE *out) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
