/* The hash table, tree, digest and conversion headers are C headers: this
 * file only has to compile as C11. */
#include "KVTBaseE2U.h"
#include "KVTBaseHash.h"
#include "KVTBaseRBTree.h"
#include "KVTBaseSha.h"

int kvt_containers_digests_headers_compile_as_c(void);

int kvt_containers_digests_headers_compile_as_c(void)
{
    KVT_BASE_SHA1_CTX sha1;
    KVT_BASE_E2U_TEXT text = {0, 0};
    KVTBaseSha1Init(&sha1);
    return KVT_BASE_RBTREE_INORDER + (int)text.length + (int)KVTBaseHashFoldFunc(0u, 8) +
           (KVTBaseRBTreeRBNodeStSentinel.color == KVT_BASE_RBTREE_BLACK);
}
