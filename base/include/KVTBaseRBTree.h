/*
 * Red-black tree of caller data, ordered by a compare callback given at
 * creation. Every missing child is a link to one shared sentinel node, never
 * null; the sentinel is read-only. The tree owns its nodes; the data stays
 * the caller's until the tree drops it, when it goes to the free callback
 * (when one was given). No lock: one thread at a time.
 */
#ifndef KVT_BASE_RBTREE_H
#define KVT_BASE_RBTREE_H

#include "KVTBaseExport.h"

enum {
    KVT_BASE_RBTREE_BLACK = 0,
    KVT_BASE_RBTREE_RED = 1
};

/* Walk orders of KVTBaseRBTreeWalk. */
enum {
    KVT_BASE_RBTREE_PREORDER = 0,  /* node, left subtree, right subtree */
    KVT_BASE_RBTREE_INORDER = 1,   /* ascending */
    KVT_BASE_RBTREE_ROOT_LAST = 2  /* ascending with the root's element moved to the end */
};

typedef struct KVTBaseRBTreeNode {
    struct KVTBaseRBTreeNode *left;  /* the sentinel when missing */
    struct KVTBaseRBTreeNode *right;
    struct KVTBaseRBTreeNode *parent; /* null for the root */
    int color;                        /* KVT_BASE_RBTREE_RED or _BLACK */
    void *data;
} KVT_BASE_RBTREE_NODE;

/* Negative when a orders before b, 0 when equal, positive otherwise. */
typedef int (*KVTBaseRBTreeCompareFunc)(const void *a, const void *b);
typedef void (*KVTBaseRBTreeFreeFunc)(void *data);
typedef int (*KVTBaseRBTreeWalkFunc)(void *context, void *data);

typedef struct KVTBaseRBTree {
    KVT_BASE_RBTREE_NODE *root;      /* the sentinel when empty */
    int numElements;
    KVTBaseRBTreeCompareFunc compare;
    int replace;                     /* 0: an equal element present is kept */
    KVTBaseRBTreeFreeFunc freeData;  /* or null */
} KVT_BASE_RBTREE;

KVT_BASE_BEGIN_DECLS

/* The node that stands for every missing child of every tree: black, both
 * children itself, no parent, no data. Never written. */
KVT_BASE_API extern const KVT_BASE_RBTREE_NODE KVTBaseRBTreeRBNodeStSentinel;

/* Makes an empty tree. replace 0 keeps an element present when an equal one
 * is inserted; any other value replaces it. Returns null when compare is null
 * or memory is short (nothing is then held). */
KVT_BASE_API KVT_BASE_RBTREE *KVTBaseRBTreeCreate(KVTBaseRBTreeCompareFunc compare, KVTBaseRBTreeFreeFunc freeData,
                                                  int replace) KVT_BASE_NOEXCEPT;

/* Adds data, or with the replace flag puts it in the place of an equal
 * element, whose data goes to the free callback (unless it is data itself).
 * Returns 1; 0 when an equal element is present and the flag is 0 (nothing
 * changes). Ends the process with exit status 1 when no node can be taken. */
KVT_BASE_API int KVTBaseRBTreeInsert(KVT_BASE_RBTREE *tree, void *data) KVT_BASE_NOEXCEPT;

/* The node whose data compares equal to data, or null. The handle stays valid
 * until the next delete from the tree. */
KVT_BASE_API KVT_BASE_RBTREE_NODE *KVTBaseRBTreeFind(KVT_BASE_RBTREE *tree, const void *data) KVT_BASE_NOEXCEPT;

/* The stored data that compares equal to data, or null. */
KVT_BASE_API void *KVTBaseRBTreeFindData(KVT_BASE_RBTREE *tree, const void *data) KVT_BASE_NOEXCEPT;

/* Removes node's element and hands its data to the free callback. The node may
 * then hold its successor's element, whose old node is released. A null node
 * or the sentinel is ignored. */
KVT_BASE_API void KVTBaseRBTreeDelete(KVT_BASE_RBTREE *tree, KVT_BASE_RBTREE_NODE *node) KVT_BASE_NOEXCEPT;

/* Deletes the element equal to data. Returns 1; 0 when there is none (nothing
 * changes, no callback runs). */
KVT_BASE_API int KVTBaseRBTreeDeleteByData(KVT_BASE_RBTREE *tree, const void *data) KVT_BASE_NOEXCEPT;

/* Calls callback(context, data) for every element in the given order; the
 * callback neither inserts nor deletes. Returns the first non-zero answer,
 * which ends the walk; 0 after a full walk; -1 for an unknown order (nothing
 * called). */
KVT_BASE_API int KVTBaseRBTreeWalk(KVT_BASE_RBTREE *tree, int order, KVTBaseRBTreeWalkFunc callback,
                                   void *context) KVT_BASE_NOEXCEPT;

/* The number of elements; 0 for a null tree. */
KVT_BASE_API int KVTBaseRBTreeNumElements(KVT_BASE_RBTREE *tree) KVT_BASE_NOEXCEPT;

/* The node's data; null for a null node. */
KVT_BASE_API void *KVTBaseRBTreeNodeToData(KVT_BASE_RBTREE *tree, KVT_BASE_RBTREE_NODE *node) KVT_BASE_NOEXCEPT;

/* Hands every element's data to the free callback, then releases the nodes
 * and the tree. A null tree is ignored. */
KVT_BASE_API void KVTBaseRBTreeFree(KVT_BASE_RBTREE *tree) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
