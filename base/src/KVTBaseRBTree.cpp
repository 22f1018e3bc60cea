// Red-black tree with one shared, read-only sentinel for every missing child.
// The fix-ups are written once for both sides: `side` names the side the
// current node hangs on, and the mirror cases follow by swapping sides.
// The sentinel's parent is never set, so the deletion fix-up carries the
// parent of its current node beside it. Nodes come from the tree's own pool
// of records, which lies behind the public record in one allocation.
#include "KVTBaseRBTree.h"

#include <cstdlib>
#include <new>

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseRecordPool.h"

const KVT_BASE_RBTREE_NODE KVTBaseRBTreeRBNodeStSentinel = {
    const_cast<KVT_BASE_RBTREE_NODE *>(&KVTBaseRBTreeRBNodeStSentinel),
    const_cast<KVT_BASE_RBTREE_NODE *>(&KVTBaseRBTreeRBNodeStSentinel),
    nullptr,
    KVT_BASE_RBTREE_BLACK,
    nullptr,
};

namespace {

using Node = KVT_BASE_RBTREE_NODE;

using Tree = kvt::base::WithRecordPool<KVT_BASE_RBTREE, Node>;

kvt::base::RecordPool &Nodes(KVT_BASE_RBTREE *tree)
{
    return Tree::PoolOf(tree);
}

enum class Side { Left, Right };

Side Other(Side side)
{
    return side == Side::Left ? Side::Right : Side::Left;
}

Node *Nil()
{
    return const_cast<Node *>(&KVTBaseRBTreeRBNodeStSentinel);
}

Node *&Child(Node *node, Side side)
{
    return side == Side::Left ? node->left : node->right;
}

bool IsRed(const Node *node)
{
    return node->color == KVT_BASE_RBTREE_RED;
}

// The link that holds node: its parent's child link, or the tree's root.
Node *&LinkTo(KVT_BASE_RBTREE *tree, Node *node, Node *parent)
{
    if (parent == nullptr) {
        return tree->root;
    }
    return parent->left == node ? parent->left : parent->right;
}

// Moves x down to the given side; its child on the other side takes its place.
void Rotate(KVT_BASE_RBTREE *tree, Node *x, Side down)
{
    Node *up = Child(x, Other(down));
    Node *inner = Child(up, down);
    Child(x, Other(down)) = inner;
    if (inner != Nil()) {
        inner->parent = x;
    }
    up->parent = x->parent;
    LinkTo(tree, x, x->parent) = up;
    Child(up, down) = x;
    x->parent = up;
}

void InsertFixup(KVT_BASE_RBTREE *tree, Node *node)
{
    while (node != tree->root && IsRed(node->parent)) {
        Node *parent = node->parent;
        Node *grand = parent->parent;  // a red parent is never the root
        const Side side = parent == grand->left ? Side::Left : Side::Right;
        Node *uncle = Child(grand, Other(side));
        if (IsRed(uncle)) {
            parent->color = KVT_BASE_RBTREE_BLACK;
            uncle->color = KVT_BASE_RBTREE_BLACK;
            grand->color = KVT_BASE_RBTREE_RED;
            node = grand;
            continue;
        }
        if (node == Child(parent, Other(side))) {  // inner grandchild
            node = parent;
            Rotate(tree, node, side);
            parent = node->parent;
        }
        parent->color = KVT_BASE_RBTREE_BLACK;
        grand->color = KVT_BASE_RBTREE_RED;
        Rotate(tree, grand, Other(side));
    }
    tree->root->color = KVT_BASE_RBTREE_BLACK;
}

// x took the place of a removed black node; parent is x's parent (x may be
// the sentinel, whose parent link is not kept).
void DeleteFixup(KVT_BASE_RBTREE *tree, Node *x, Node *parent)
{
    while (x != tree->root && !IsRed(x)) {
        const Side side = parent->left == x ? Side::Left : Side::Right;
        Node *sibling = Child(parent, Other(side));  // real: x's side lacks a black node
        if (IsRed(sibling)) {
            sibling->color = KVT_BASE_RBTREE_BLACK;
            parent->color = KVT_BASE_RBTREE_RED;
            Rotate(tree, parent, side);
            sibling = Child(parent, Other(side));
        }
        if (!IsRed(sibling->left) && !IsRed(sibling->right)) {
            sibling->color = KVT_BASE_RBTREE_RED;
            x = parent;
            parent = x->parent;
            continue;
        }
        if (!IsRed(Child(sibling, Other(side)))) {  // only the near child is red
            Child(sibling, side)->color = KVT_BASE_RBTREE_BLACK;
            sibling->color = KVT_BASE_RBTREE_RED;
            Rotate(tree, sibling, Other(side));
            sibling = Child(parent, Other(side));
        }
        sibling->color = parent->color;
        parent->color = KVT_BASE_RBTREE_BLACK;
        Child(sibling, Other(side))->color = KVT_BASE_RBTREE_BLACK;
        Rotate(tree, parent, side);
        x = tree->root;
    }
    if (x != Nil()) {
        x->color = KVT_BASE_RBTREE_BLACK;
    }
}

// compare(data, n's data), for a step down from n. Both children are fetched
// into the cache meanwhile: the caller's data lies elsewhere in memory, and
// waiting for it and for the next node at once halves the wait per level.
int CompareAt(const KVT_BASE_RBTREE *tree, const void *data, const Node *n)
{
    __builtin_prefetch(n->left);
    __builtin_prefetch(n->right);
    return tree->compare(data, n->data);
}

void FreeData(const KVT_BASE_RBTREE *tree, void *data)
{
    if (tree->freeData != nullptr) {
        tree->freeData(data);
    }
}

int KVTBaseRBTreeWalkNodePreOrder(Node *node, KVTBaseRBTreeWalkFunc callback, void *context)
{
    if (node == Nil()) {
        return 0;
    }
    if (const int answer = callback(context, node->data); answer != 0) {
        return answer;
    }
    if (const int answer = KVTBaseRBTreeWalkNodePreOrder(node->left, callback, context); answer != 0) {
        return answer;
    }
    return KVTBaseRBTreeWalkNodePreOrder(node->right, callback, context);
}

int KVTBaseRBTreeWalkNodeInOrder(Node *node, KVTBaseRBTreeWalkFunc callback, void *context)
{
    if (node == Nil()) {
        return 0;
    }
    if (const int answer = KVTBaseRBTreeWalkNodeInOrder(node->left, callback, context); answer != 0) {
        return answer;
    }
    if (const int answer = callback(context, node->data); answer != 0) {
        return answer;
    }
    return KVTBaseRBTreeWalkNodeInOrder(node->right, callback, context);
}

// Both subtrees in order, then the root's own element.
int WalkRootLast(Node *root, KVTBaseRBTreeWalkFunc callback, void *context)
{
    if (root == Nil()) {
        return 0;
    }
    if (const int answer = KVTBaseRBTreeWalkNodeInOrder(root->left, callback, context); answer != 0) {
        return answer;
    }
    if (const int answer = KVTBaseRBTreeWalkNodeInOrder(root->right, callback, context); answer != 0) {
        return answer;
    }
    return callback(context, root->data);
}

// Hands every element's data to the free callback, children first; the
// nodes go back with their pool.
void KVTBaseRBTreeFreeWalker(KVT_BASE_RBTREE *tree, Node *node)
{
    if (node == Nil()) {
        return;
    }
    KVTBaseRBTreeFreeWalker(tree, node->left);
    KVTBaseRBTreeFreeWalker(tree, node->right);
    FreeData(tree, node->data);
}

} // namespace

KVT_BASE_RBTREE *KVTBaseRBTreeCreate(KVTBaseRBTreeCompareFunc compare, KVTBaseRBTreeFreeFunc freeData,
                                     int replace) noexcept
{
    if (compare == nullptr) {
        return nullptr;
    }
    void *memory = KVTBaseMemoryMalloc(sizeof(Tree));
    if (memory == nullptr) {
        return nullptr;
    }
    return &(new (memory) Tree{KVT_BASE_RBTREE{Nil(), 0, compare, replace, freeData}})->record;
}

int KVTBaseRBTreeInsert(KVT_BASE_RBTREE *tree, void *data) noexcept
{
    Node *parent = nullptr;
    int order = 0;
    for (Node *n = tree->root; n != Nil(); n = order < 0 ? n->left : n->right) {
        order = CompareAt(tree, data, n);
        if (order == 0) {
            if (tree->replace == 0) {
                return 0;
            }
            // Storing the pointer that is there already must not free it.
            if (n->data != data) {
                FreeData(tree, n->data);
                n->data = data;
            }
            return 1;
        }
        parent = n;
    }
    void *record = Nodes(tree).Take();
    if (record == nullptr) {
        KVTBaseErrLogPrint(1, "KVTBaseRBTreeInsert(): Out of memory");
        std::exit(1);
    }
    auto *node = new (record) Node{Nil(), Nil(), parent, KVT_BASE_RBTREE_RED, data};
    if (parent == nullptr) {
        tree->root = node;
    } else {
        Child(parent, order < 0 ? Side::Left : Side::Right) = node;
    }
    InsertFixup(tree, node);
    ++tree->numElements;
    return 1;
}

KVT_BASE_RBTREE_NODE *KVTBaseRBTreeFind(KVT_BASE_RBTREE *tree, const void *data) noexcept
{
    Node *n = tree->root;
    while (n != Nil()) {
        const int order = CompareAt(tree, data, n);
        if (order == 0) {
            return n;
        }
        n = order < 0 ? n->left : n->right;
    }
    return nullptr;
}

void *KVTBaseRBTreeFindData(KVT_BASE_RBTREE *tree, const void *data) noexcept
{
    const Node *node = KVTBaseRBTreeFind(tree, data);
    return node != nullptr ? node->data : nullptr;
}

void KVTBaseRBTreeDelete(KVT_BASE_RBTREE *tree, KVT_BASE_RBTREE_NODE *z) noexcept
{
    if (z == nullptr || z == Nil()) {
        return;
    }
    // y is the node that leaves the tree: z itself, or z's successor, whose
    // element then moves into z.
    Node *y = z;
    if (z->left != Nil() && z->right != Nil()) {
        y = z->right;
        while (y->left != Nil()) {
            y = y->left;
        }
    }
    Node *x = y->left != Nil() ? y->left : y->right;
    Node *parent = y->parent;
    if (x != Nil()) {
        x->parent = parent;
    }
    LinkTo(tree, y, parent) = x;
    FreeData(tree, z->data);
    if (y != z) {
        z->data = y->data;
    }
    if (!IsRed(y)) {
        DeleteFixup(tree, x, parent);
    }
    Nodes(tree).Give(y);
    --tree->numElements;
}

int KVTBaseRBTreeDeleteByData(KVT_BASE_RBTREE *tree, const void *data) noexcept
{
    Node *node = KVTBaseRBTreeFind(tree, data);
    if (node == nullptr) {
        return 0;
    }
    KVTBaseRBTreeDelete(tree, node);
    return 1;
}

int KVTBaseRBTreeWalk(KVT_BASE_RBTREE *tree, int order, KVTBaseRBTreeWalkFunc callback, void *context) noexcept
{
    switch (order) {
    case KVT_BASE_RBTREE_PREORDER:
        return KVTBaseRBTreeWalkNodePreOrder(tree->root, callback, context);
    case KVT_BASE_RBTREE_INORDER:
        return KVTBaseRBTreeWalkNodeInOrder(tree->root, callback, context);
    case KVT_BASE_RBTREE_ROOT_LAST:
        return WalkRootLast(tree->root, callback, context);
    default:
        return -1;
    }
}

int KVTBaseRBTreeNumElements(KVT_BASE_RBTREE *tree) noexcept
{
    return tree != nullptr ? tree->numElements : 0;
}

void *KVTBaseRBTreeNodeToData(KVT_BASE_RBTREE * /*tree*/, KVT_BASE_RBTREE_NODE *node) noexcept
{
    return node != nullptr ? node->data : nullptr;
}

void KVTBaseRBTreeFree(KVT_BASE_RBTREE *tree) noexcept
{
    if (tree == nullptr) {
        return;
    }
    if (tree->freeData != nullptr) {
        KVTBaseRBTreeFreeWalker(tree, tree->root);
    }
    Nodes(tree).Release();
    KVTBaseMemoryFree(tree);
}
