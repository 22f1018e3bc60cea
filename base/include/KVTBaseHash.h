/*
 * Hash table from 32-bit keys to caller data, held as a split-ordered list:
 * every bucket's chain is sorted by the bit-reversed key, so doubling the
 * bucket array moves no entry; a new bucket is split off its parent's chain
 * the first time an operation touches it. The table does not hash: the caller
 * makes the 32-bit key, for instance with the FNV-1 functions below.
 *
 * The table owns its entries; the data pointers stay the caller's and go to
 * the free callback (when one was given) when the table drops them. No lock:
 * one thread at a time, look-ups and walks included (they may set buckets up).
 */
#ifndef KVT_BASE_HASH_H
#define KVT_BASE_HASH_H

#include <stddef.h>
#include <stdint.h>

#include "KVTBaseExport.h"

/* One stored element. */
typedef struct KVTBaseHashEntry {
    struct KVTBaseHashEntry *next; /* the table's sentinel ends every chain */
    uint32_t reversedKey;          /* key with its 32 bits in reverse order */
    uint32_t key;
    void *data;                    /* never null */
} KVT_BASE_HASH_ENTRY;

typedef void (*KVTBaseHashFreeFunc)(void *data);
typedef int (*KVTBaseHashWalkFunc)(void *context, void *data);

/* The table. A slot of the bucket array is null until its bucket is set up;
 * then it points at the bucket's first entry (the sentinel when empty). */
typedef struct KVTBaseHashTable {
    int numElements;
    int numBuckets;                /* a power of two, 64 at creation */
    int nextGrow;                  /* 2.5 times numBuckets */
    int mask;                      /* numBuckets - 1 */
    KVTBaseHashFreeFunc freeData;  /* or null */
    KVT_BASE_HASH_ENTRY sentinel;  /* ends every chain; its next is itself */
    KVT_BASE_HASH_ENTRY **buckets;
} KVT_BASE_HASH_TABLE;

KVT_BASE_BEGIN_DECLS

/* Makes an empty table of 64 buckets; freeData (or null) disposes of data.
 * Returns null when memory is short (nothing is then held). */
KVT_BASE_API KVT_BASE_HASH_TABLE *KVTBaseHashTableCreate(KVTBaseHashFreeFunc freeData) KVT_BASE_NOEXCEPT;

/* Stores data under key; the table doubles its buckets when it is full.
 * Returns 1; 0 for a null table or data, a key present already or no memory,
 * and the table is then unchanged. */
KVT_BASE_API int KVTBaseHashTableInsert(KVT_BASE_HASH_TABLE *table, uint32_t key, void *data) KVT_BASE_NOEXCEPT;

/* Stores data under key, handing the old data to the free callback (unless it
 * is data itself). Returns 1 when the key was present; for an absent key as
 * KVTBaseHashTableInsert; 0 for a null table or data (nothing changes). */
KVT_BASE_API int KVTBaseHashTableReplace(KVT_BASE_HASH_TABLE *table, uint32_t key, void *data) KVT_BASE_NOEXCEPT;

/* The data stored under key; null when absent or for a null table. */
KVT_BASE_API void *KVTBaseHashTableFindData(KVT_BASE_HASH_TABLE *table, uint32_t key) KVT_BASE_NOEXCEPT;

/* Removes key's entry and gives its data back to the caller without the free
 * callback. Returns the data; null when the key is absent (nothing changes). */
KVT_BASE_API void *KVTBaseHashTableYank(KVT_BASE_HASH_TABLE *table, uint32_t key) KVT_BASE_NOEXCEPT;

/* Removes key's entry and hands its data to the free callback. Returns 1; 0
 * when the key is absent or the table null (nothing changes). */
KVT_BASE_API int KVTBaseHashTableDelete(KVT_BASE_HASH_TABLE *table, uint32_t key) KVT_BASE_NOEXCEPT;

/* Hands every element's data to the free callback, then releases the table.
 * A null table is ignored. */
KVT_BASE_API void KVTBaseHashTableFree(KVT_BASE_HASH_TABLE *table) KVT_BASE_NOEXCEPT;

/* The number of elements; 0 for a null table. */
KVT_BASE_API int KVTBaseHashTableNumElements(KVT_BASE_HASH_TABLE *table) KVT_BASE_NOEXCEPT;

/* Calls callback(context, data) for every element, buckets from the highest
 * down; the callback may delete the element it is given and no other. Returns
 * the first non-zero answer, which ends the walk; 0 after a full walk and for
 * a null table or callback. */
KVT_BASE_API int KVTBaseHashTableWalk(KVT_BASE_HASH_TABLE *table, KVTBaseHashWalkFunc callback,
                                      void *context) KVT_BASE_NOEXCEPT;

/* ---- 32-bit FNV-1 (multiply by 16777619, then XOR each byte) ---- */

/* FNV-1 of length bytes from the offset basis 0x811c9dc5. Null bytes count as
 * no bytes. */
KVT_BASE_API uint32_t KVTBaseHashFunc(const void *bytes, size_t length) KVT_BASE_NOEXCEPT;

/* FNV-1 continued from hash over length more bytes: hashing two pieces one
 * after the other equals hashing them joined. Null bytes leave hash as it is. */
KVT_BASE_API uint32_t KVTBaseHashUpdateFunc(const void *bytes, size_t length, uint32_t hash) KVT_BASE_NOEXCEPT;

/* hash XOR-folded down to its low bits bits (1 to 31); hash itself for any
 * other count. */
KVT_BASE_API uint32_t KVTBaseHashFoldFunc(uint32_t hash, int bits) KVT_BASE_NOEXCEPT;

/* FNV-1 over a zero-terminated text whose bytes are XOR-ed as signed chars
 * (0x80-0xFF as 0xFFFFFF80-0xFFFFFFFF); equals KVTBaseHashFunc for ASCII.
 * A null text hashes as the empty text. */
KVT_BASE_API uint32_t KVTBaseHashStringFunc(const char *text) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
