/*
 * The integer-keyed hash table of the RADIUS library interface (the _CM
 * family): a split-ordered table in which the caller gives the 32-bit key
 * itself and two entries are the same exactly when their keys are equal.
 * Each bucket's chain is sorted by bit-reversed key and ends at the table's
 * end marker; doubling the table leaves the new buckets empty, and an empty
 * bucket is set up from its parent's chain when it is first used.
 */
#ifndef KVT_RAD_SLIB_HASH_H
#define KVT_RAD_SLIB_HASH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*KVTRadSlibHashFree)(void *data);

typedef struct KVTRadSlibHashEntry {
    struct KVTRadSlibHashEntry *next;
    uint32_t reversed; /* the key with its 32 bits in reverse order */
    uint32_t key;
    void *data;
} KVT_RAD_HASH_ENTRY;

typedef struct KVTRadSlibHashTable {
    int num_elements;
    int num_buckets;          /* a power of two */
    int next_grow;            /* element count at which the table doubles */
    uint32_t mask;            /* num_buckets - 1: the bucket of a key is key & mask */
    KVTRadSlibHashFree free;  /* called with an entry's data when the table drops it; may be null */
    KVT_RAD_HASH_ENTRY null;  /* end marker of every chain: reversed and key 0xFFFFFFFF */
    KVT_RAD_HASH_ENTRY **buckets;
} KVT_RAD_HASH_TABLE;

/* A table of 64 buckets that doubles at 160 entries. Returns null when
 * memory runs out. */
KVT_RAD_HASH_TABLE *KVTRadSlibHashTableCreate_CM(KVTRadSlibHashFree free_data);

/* The entry with key. Returns null when there is none or no table. */
KVT_RAD_HASH_ENTRY *KVTRadSlibHashTableFind_CM(KVT_RAD_HASH_TABLE *table, uint32_t key);

/* The data of the entry with key. Returns null when there is none or no table. */
void *KVTRadSlibHashTableFindData_CM(KVT_RAD_HASH_TABLE *table, uint32_t key);

/* Adds data under key. Returns 1; 0 for no table, no data, no memory or a key
 * already present (whose entry is left as it was). */
int KVTRadSlibHashTableInsert_CM(KVT_RAD_HASH_TABLE *table, uint32_t key, void *data);

/* Gives the entry with key new data, its old data going to the free callback;
 * adds it when there is none. Returns 1; 0 for no table, no data or no memory. */
int KVTRadSlibHashTableReplace_CM(KVT_RAD_HASH_TABLE *table, uint32_t key, void *data);

/* Removes the entry with key without freeing its data. Returns the data; null
 * when there is no such entry (the table unchanged). */
void *KVTRadSlibHashTableYank_CM(KVT_RAD_HASH_TABLE *table, uint32_t key);

/* Removes the entry with key and gives its data to the free callback.
 * Returns 1; 0 when the key is absent (the table unchanged). */
int KVTRadSlibHashTableDelete_CM(KVT_RAD_HASH_TABLE *table, uint32_t key);

/* Frees every entry (their data to the free callback), the buckets and the
 * table, and clears *table. Does nothing for a null pointer or table. */
void KVTRadSlibHashTableFree_CM(KVT_RAD_HASH_TABLE **table);

/* The 32 bits of key in reverse order. */
uint32_t KVTRadSlibHashReverse(uint32_t key);

#ifdef __cplusplus
}
#endif

#endif
