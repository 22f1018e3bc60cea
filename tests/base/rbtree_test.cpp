// Red-black tree: the shapes the colour rules give for small inputs, the
// three walk orders, replace and free callbacks, and the red-black and
// search-tree invariants after every step of many insert/delete sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "KVTBaseRBTree.h"
#include "TrackedMemory.h"

namespace {

using Node = KVT_BASE_RBTREE_NODE;

// Elements are the addresses of ints; the tree orders them by value.
std::vector<int> g_freed;

int CompareInts(const void *a, const void *b)
{
    const int x = *static_cast<const int *>(a);
    const int y = *static_cast<const int *>(b);
    // Two comparisons give -1, 0 or 1 without the overflow a subtraction would hit, for example
    // with INT_MIN and 1.
    return (x > y) - (x < y);
}

void RecordFree(void *data)
{
    // The value is recorded, not the address, so tests compare freed elements by number.
    g_freed.push_back(*static_cast<int *>(data));
}

const Node *Nil()
{
    // All trees share this one sentinel as their empty child and, when empty, as their root.
    return &KVTBaseRBTreeRBNodeStSentinel;
}

int ValueOf(const Node *node)
{
    return *static_cast<const int *>(node->data);
}

// Checks the subtree under node and answers its black height; values
// receives its elements in order.
int CheckSubtree(const Node *node, const Node *parent, std::vector<int> &values)
{
    // The sentinel counts as a black leaf, so each path's black height includes it.
    if (node == Nil()) {
        return 1;
    }
    EXPECT_EQ(node->parent, parent) << "parent link of " << ValueOf(node);
    // Any other value in color would mean a node was corrupted or never initialised.
    EXPECT_TRUE(node->color == KVT_BASE_RBTREE_RED || node->color == KVT_BASE_RBTREE_BLACK);
    if (node->color == KVT_BASE_RBTREE_RED) {
        EXPECT_EQ(node->left->color, KVT_BASE_RBTREE_BLACK) << "red " << ValueOf(node) << " has a red child";
        EXPECT_EQ(node->right->color, KVT_BASE_RBTREE_BLACK) << "red " << ValueOf(node) << " has a red child";
    }
    const int left = CheckSubtree(node->left, node, values);
    values.push_back(ValueOf(node));
    const int right = CheckSubtree(node->right, node, values);
    // Both subtrees must have the same count of black nodes; the node itself adds one only if it
    // is black.
    EXPECT_EQ(left, right) << "black heights differ under " << ValueOf(node);
    return left + (node->color == KVT_BASE_RBTREE_BLACK ? 1 : 0);
}

// Checks every rule of the tree; answers its elements in order.
std::vector<int> CheckInvariants(const KVT_BASE_RBTREE *tree)
{
    const Node *nil = Nil();
    // The shared sentinel must come out of every operation as it began, because all trees use it.
    EXPECT_EQ(nil->left, nil);
    EXPECT_EQ(nil->right, nil);
    EXPECT_EQ(nil->parent, nullptr);
    EXPECT_EQ(nil->color, KVT_BASE_RBTREE_BLACK);
    EXPECT_EQ(nil->data, nullptr);
    EXPECT_EQ(tree->root->color, KVT_BASE_RBTREE_BLACK);
    std::vector<int> values;
    CheckSubtree(tree->root, nullptr, values);
    // greater_equal finds the first pair that is not strictly rising, so an equal pair fails as
    // well as a falling one.
    EXPECT_TRUE(std::adjacent_find(values.begin(), values.end(), std::greater_equal<int>()) == values.end())
        << "elements not strictly ascending";
    // numElements must agree with the number of nodes actually reachable from root.
    EXPECT_EQ(static_cast<int>(values.size()), tree->numElements);
    return values;
}

struct Visits {
    std::vector<int> seen;
    // A non-zero answer from the callback is what the walk test expects to stop the walk and be
    // handed back; with stopAt 2 the second visit answers 7.
    size_t stopAt = 0;  // answer 7 at this visit (1-based); 0 never
};

int Visit(void *context, void *data)
{
    auto *v = static_cast<Visits *>(context);
    v->seen.push_back(*static_cast<int *>(data));
    return v->seen.size() == v->stopAt ? 7 : 0;
}

std::vector<int> Walk(KVT_BASE_RBTREE *tree, int order)
{
    Visits v;
    // A full walk answers 0 when no visit asks it to stop.
    EXPECT_EQ(KVTBaseRBTreeWalk(tree, order, Visit, &v), 0);
    return v.seen;
}

class RBTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_freed.clear();
        // The elements are the addresses of these ints, so value i is stored at &values_[i]; the
        // vector is never resized afterwards, which keeps those addresses stable for the whole
        // test.
        values_.resize(10000);
        std::iota(values_.begin(), values_.end(), 0);
        // The snapshot is taken after values_ is allocated, so only the tree's own blocks count
        // against it in TearDown.
        before_ = kvt::test::Tracked();
    }
    void TearDown() override
    {
        // Tests that free the tree themselves set tree_ to nullptr, and KVTBaseRBTreeFree(nullptr)
        // does nothing.
        KVTBaseRBTreeFree(tree_);
        EXPECT_EQ(kvt::test::Tracked(), before_) << "every block given back";
    }
    // replace chooses whether inserting an element equal to a stored one swaps it in or is
    // refused.
    void Make(int replace, KVTBaseRBTreeFreeFunc freeData = RecordFree)
    {
        tree_ = KVTBaseRBTreeCreate(CompareInts, freeData, replace);
        ASSERT_NE(tree_, nullptr);
    }
    int *V(int i) { return &values_[static_cast<size_t>(i)]; }
    int Insert(int i) { return KVTBaseRBTreeInsert(tree_, V(i)); }

    KVT_BASE_RBTREE *tree_ = nullptr;
    std::vector<int> values_;
    kvt::test::TrackedUse before_{};
};

TEST_F(RBTree, ThreeElementsAndTheWalkOrders)
{
    Make(0);
    for (int i : {1, 2, 3}) {
        ASSERT_EQ(Insert(i), 1);
    }
    // Inserting 1, 2, 3 in order makes 2 the black root with red children 1 and 3.
    ASSERT_EQ(ValueOf(tree_->root), 2);
    EXPECT_EQ(tree_->root->color, KVT_BASE_RBTREE_BLACK);
    EXPECT_EQ(ValueOf(tree_->root->left), 1);
    EXPECT_EQ(tree_->root->left->color, KVT_BASE_RBTREE_RED);
    EXPECT_EQ(ValueOf(tree_->root->right), 3);
    EXPECT_EQ(tree_->root->right->color, KVT_BASE_RBTREE_RED);
    // Order 0 visits the node before its subtrees, order 1 ascends, and order 2 gives 1, 3, 2
    // here.
    EXPECT_EQ(Walk(tree_, 0), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(Walk(tree_, 1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Walk(tree_, 2), (std::vector<int>{1, 3, 2}));
    CheckInvariants(tree_);
}

TEST_F(RBTree, SevenAscendingKeepTwoAtTheRoot)
{
    Make(0);
    for (int i = 1; i <= 7; ++i) {
        ASSERT_EQ(Insert(i), 1);
        CheckInvariants(tree_);
    }
    // The preorder below shows the shape: 2 at the root, 1 on its left, 4 on its right, 4 holding
    // 3 and 6, and 6 holding 5 and 7.
    EXPECT_EQ(ValueOf(tree_->root), 2);
    // This is ascending order with the root's 2 moved to the end, not a visit of each node after
    // its subtrees, which would give 1, 3, 5, 7, 6, 4, 2.
    EXPECT_EQ(Walk(tree_, 2), (std::vector<int>{1, 3, 4, 5, 6, 7, 2}));
    EXPECT_EQ(Walk(tree_, 0), (std::vector<int>{2, 1, 4, 3, 6, 5, 7}));
}

TEST_F(RBTree, EqualElementKeptWithoutReplaceFlag)
{
    Make(0);
    int twin = 5;
    ASSERT_EQ(Insert(5), 1);
    // The equal element is refused with 0, the stored pointer stays, and the free callback is not
    // called.
    EXPECT_EQ(KVTBaseRBTreeInsert(tree_, &twin), 0);
    EXPECT_EQ(KVTBaseRBTreeNumElements(tree_), 1);
    EXPECT_EQ(KVTBaseRBTreeFindData(tree_, &twin), V(5));
    EXPECT_TRUE(g_freed.empty());
}

TEST_F(RBTree, EqualElementReplacedWithReplaceFlag)
{
    Make(1);
    int twin = 5;
    ASSERT_EQ(Insert(5), 1);
    ASSERT_EQ(Insert(9), 1);
    // Replacing answers 1 and frees the old element through the callback; the count does not grow.
    EXPECT_EQ(KVTBaseRBTreeInsert(tree_, &twin), 1);
    EXPECT_EQ(KVTBaseRBTreeNumElements(tree_), 2);
    EXPECT_EQ(g_freed, std::vector<int>{5});
    // Lookup compares values, so V(5) finds twin.
    EXPECT_EQ(KVTBaseRBTreeFindData(tree_, V(5)), &twin);
    // The stored pointer itself: the tree must not free what it keeps.
    EXPECT_EQ(KVTBaseRBTreeInsert(tree_, &twin), 1);
    EXPECT_EQ(g_freed.size(), 1u);
    EXPECT_EQ(KVTBaseRBTreeFindData(tree_, V(5)), &twin);
    // Freeing the tree calls the callback for each element still stored, twin's 5 and 9, on top of
    // the 5 freed earlier.
    KVTBaseRBTreeFree(tree_);
    tree_ = nullptr;
    std::sort(g_freed.begin(), g_freed.end());
    EXPECT_EQ(g_freed, (std::vector<int>{5, 5, 9}));
}

TEST_F(RBTree, DeletingANodeWithTwoChildrenMovesTheSuccessorIn)
{
    Make(0);
    for (int i = 1; i <= 7; ++i) {
        ASSERT_EQ(Insert(i), 1);
    }
    Node *four = KVTBaseRBTreeFind(tree_, V(4));
    ASSERT_NE(four, nullptr);
    // In the seven-element tree, 4 is the root's right child and has both 3 and 6 below it.
    ASSERT_NE(four->left, Nil());
    ASSERT_NE(four->right, Nil());
    KVTBaseRBTreeDelete(tree_, four);
    EXPECT_EQ(g_freed, std::vector<int>{4});
    // The node is kept and its data is swapped for the successor's, so a handle held to it now
    // reaches a different element.
    EXPECT_EQ(KVTBaseRBTreeNodeToData(tree_, four), V(5)) << "the node now holds its successor";
    EXPECT_EQ(KVTBaseRBTreeFind(tree_, V(5)), four);
    EXPECT_EQ(KVTBaseRBTreeFind(tree_, V(4)), nullptr);
    EXPECT_EQ(CheckInvariants(tree_), (std::vector<int>{1, 2, 3, 5, 6, 7}));
}

TEST_F(RBTree, IgnoredAndAbsentDeletes)
{
    Make(0);
    ASSERT_EQ(Insert(1), 1);
    int absent = 42;
    // Deleting an absent element answers 0 and frees nothing.
    EXPECT_EQ(KVTBaseRBTreeDeleteByData(tree_, &absent), 0);
    // Both a null handle and the sentinel are ignored; the count and free list below prove it.
    KVTBaseRBTreeDelete(tree_, nullptr);
    KVTBaseRBTreeDelete(tree_, const_cast<Node *>(Nil()));
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ(KVTBaseRBTreeNumElements(tree_), 1);
    EXPECT_EQ(KVTBaseRBTreeDeleteByData(tree_, V(1)), 1);
    EXPECT_EQ(g_freed, std::vector<int>{1});
    // Removing the last element leaves the sentinel as root.
    EXPECT_EQ(tree_->root, Nil());
    EXPECT_EQ(KVTBaseRBTreeFind(tree_, V(1)), nullptr);
}

TEST_F(RBTree, WalkAnswers)
{
    Make(0);
    Visits none;
    for (int order : {0, 1, 2}) {
        // An empty tree answers 0 for every valid order without calling the callback.
        EXPECT_EQ(KVTBaseRBTreeWalk(tree_, order, Visit, &none), 0) << order;
    }
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(Insert(i), 1);
    }
    for (int order : {3, -1, 100}) {
        // Orders outside 0 to 2 answer -1 before any visit, which is why none.seen stays empty.
        EXPECT_EQ(KVTBaseRBTreeWalk(tree_, order, Visit, &none), -1) << order;
    }
    EXPECT_TRUE(none.seen.empty());
    for (int order : {0, 1, 2}) {
        Visits two;
        two.stopAt = 2;
        // The callback's 7 on the second visit ends the walk and is passed back as the walk's
        // answer.
        EXPECT_EQ(KVTBaseRBTreeWalk(tree_, order, Visit, &two), 7) << order;
        EXPECT_EQ(two.seen.size(), 2u) << order;
    }
}

TEST(RBTreeCreate, NeedsACompareCallback)
{
    // A null compare callback is refused; the null-tree calls below answer 0 or null and do
    // nothing.
    EXPECT_EQ(KVTBaseRBTreeCreate(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(KVTBaseRBTreeNumElements(nullptr), 0);
    EXPECT_EQ(KVTBaseRBTreeNodeToData(nullptr, nullptr), nullptr);
    KVTBaseRBTreeFree(nullptr);
}

// The walk orders over any shape: order 1 ascends, order 0 is the node before
// its subtrees, order 2 ascends with the root's element moved to the end.
void CheckWalks(KVT_BASE_RBTREE *tree, const std::vector<int> &ascending)
{
    EXPECT_EQ(Walk(tree, 1), ascending);
    std::vector<int> rootLast = ascending;
    if (!rootLast.empty()) {
        const int root = ValueOf(tree->root);
        // The element at the root is removed from the ascending list and appended at the end.
        rootLast.erase(std::find(rootLast.begin(), rootLast.end(), root));
        rootLast.push_back(root);
    }
    EXPECT_EQ(Walk(tree, 2), rootLast);
    std::vector<int> pre;
    std::vector<const Node *> stack{tree->root};
    while (!stack.empty()) {
        const Node *n = stack.back();
        stack.pop_back();
        if (n != Nil()) {
            pre.push_back(ValueOf(n));
            // Right is pushed before left so that left is popped first, which gives node, left
            // subtree, right subtree.
            stack.push_back(n->right);
            stack.push_back(n->left);
        }
    }
    EXPECT_EQ(Walk(tree, 0), pre);
}

// Insert orders that build different shapes, then deletes in orders that
// remove black leaves, red leaves, inner nodes and the root.
TEST_F(RBTree, InvariantsHoldThroughInsertAndDeleteSequences)
{
    Make(0);
    // A fixed seed keeps the shuffled order, and so any failure, the same on every run.
    std::mt19937 rng(7);
    const int n = 300;
    std::vector<int> ascending(n);
    std::iota(ascending.begin(), ascending.end(), 0);
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const std::vector<int> *orders[] = {&ascending, &descending, &shuffled};
    // All nine pairs of insert and delete orders reuse one tree, which works because each pair
    // ends with the tree empty.
    for (const auto *inserts : orders) {
        for (const auto *deletes : orders) {
            for (int i : *inserts) {
                ASSERT_EQ(Insert(i), 1);
                // The full check runs on every 17th value only, to keep 300 inserts per pair
                // cheap.
                if (i % 17 == 0) {
                    CheckInvariants(tree_);
                }
            }
            ASSERT_EQ(CheckInvariants(tree_), ascending);
            CheckWalks(tree_, ascending);
            std::set<int> left(ascending.begin(), ascending.end());
            for (int i : *deletes) {
                ASSERT_EQ(KVTBaseRBTreeDeleteByData(tree_, V(i)), 1);
                left.erase(i);
                ASSERT_EQ(CheckInvariants(tree_), std::vector<int>(left.begin(), left.end()));
            }
            ASSERT_EQ(tree_->root, Nil());
        }
    }
    // Each of the nine pairs deletes all n elements through DeleteByData, and each delete calls
    // the free callback once.
    EXPECT_EQ(g_freed.size(), static_cast<size_t>(9 * n));
}

TEST_F(RBTree, RandomWorkMatchesASet)
{
    Make(0);
    std::mt19937 rng(20240611);
    std::set<int> model;
    for (int step = 0; step < 30000; ++step) {
        // Values below 2000 make repeats frequent, so both refused inserts and absent deletes
        // happen often.
        const int v = static_cast<int>(rng() % 2000);
        // Half the steps insert, a quarter delete by data, and a quarter delete through a found
        // node.
        if (rng() % 2 == 0) {
            // Insert answers 1 exactly when the set gains the value, 0 for a duplicate.
            ASSERT_EQ(Insert(v), model.insert(v).second ? 1 : 0);
        } else if (rng() % 2 == 0) {
            ASSERT_EQ(KVTBaseRBTreeDeleteByData(tree_, V(v)), model.erase(v) == 1 ? 1 : 0);
        } else {
            // Delete through a node handle found just before.
            Node *node = KVTBaseRBTreeFind(tree_, V(v));
            // Find answers null for an absent value, and Delete ignores a null handle, so the
            // model stays in step either way.
            ASSERT_EQ(node != nullptr, model.count(v) == 1);
            KVTBaseRBTreeDelete(tree_, node);
            model.erase(v);
        }
        if (step % 500 == 0) {
            ASSERT_EQ(CheckInvariants(tree_), std::vector<int>(model.begin(), model.end()));
        }
    }
    EXPECT_EQ(CheckInvariants(tree_), std::vector<int>(model.begin(), model.end()));
    CheckWalks(tree_, std::vector<int>(model.begin(), model.end()));
}

} // namespace
