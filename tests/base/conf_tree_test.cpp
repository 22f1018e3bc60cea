// Finders, accessors, kind conversions and the dump of a configuration tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseTestSupport.h"
#include "ConfTestSupport.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseErrLog.h"
#include "TrackedMemory.h"

using kvt::test::LogMessages;
using kvt::test::LogToFile;
using kvt::test::TempDir;
using kvt::test::Tracked;
using kvt::test::TrackedUse;
using kvt::test::WriteConf;

namespace {

class ConfTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteConf(dir_ / "f.cfg",
                  "a = 1\n"
                  "s one {\n b = 2\n}\n"
                  "a = 3\n"
                  "t {\n}\n"
                  "s two {\n c = 4\n}\n");
        tree_ = KVTBaseConfRead(nullptr, 0, (dir_ / "f.cfg").c_str(), nullptr, nullptr);
        // A failing assertion in SetUp stops the test before its body runs.
        ASSERT_NE(tree_, nullptr);
    }
    // Safe to reach after a test has already freed tree_, because the free nulls the pointer (see
    // FreeingNothingDoesNothing).
    void TearDown() override { KVTBaseConfSectionFree(&tree_); }

    TempDir dir_;
    KVT_BASE_CONF_SECTION *tree_ = nullptr;
};

// FindNext from null starts over at the first match, and a null name matches any pair. Lookups
// only search direct children, so b is found by passing s as the section to search.
TEST_F(ConfTree, PairFinders)
{
    KVT_BASE_CONF_PAIR *first = KVTBaseConfPairFind(tree_, nullptr, "a");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(KVTBaseConfPairValue(first), "1");
    KVT_BASE_CONF_PAIR *second = KVTBaseConfPairFindNext(tree_, nullptr, first, "a");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(KVTBaseConfPairValue(second), "3");
    EXPECT_EQ(KVTBaseConfPairFindNext(tree_, nullptr, second, "a"), nullptr);
    EXPECT_EQ(KVTBaseConfPairFindNext(tree_, nullptr, nullptr, "a"), first);
    EXPECT_EQ(KVTBaseConfPairFind(tree_, nullptr, nullptr), first);  // any pair
    EXPECT_EQ(KVTBaseConfPairFind(tree_, nullptr, "A"), nullptr);     // case counts
    EXPECT_EQ(KVTBaseConfPairFind(tree_, nullptr, "b"), nullptr);     // children only
    const KVT_BASE_CONF_SECTION *s = KVTBaseConfSectionSubFind(tree_, "s");
    EXPECT_STREQ(KVTBaseConfSectionValueFind(tree_, s, "b"), "2");
    EXPECT_EQ(KVTBaseConfSectionValueFind(tree_, nullptr, "b"), nullptr);
    EXPECT_STREQ(KVTBaseConfPairAttr(first), "a");
    EXPECT_EQ(KVTBaseConfPairAttr(nullptr), nullptr);
    EXPECT_EQ(KVTBaseConfPairValue(nullptr), nullptr);
    EXPECT_EQ(KVTBaseConfPairFind(nullptr, nullptr, "a"), nullptr);
}

// A null name in SubsectionFindNext matches any section name, so after "s one" comes t.
// SectionFind with a null name returns the tree itself.
TEST_F(ConfTree, SectionFinders)
{
    KVT_BASE_CONF_SECTION *one = KVTBaseConfSectionSubFind(tree_, "s");
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(KVTBaseConfSectionName2(one), "one");
    KVT_BASE_CONF_SECTION *two = KVTBaseConfSubsectionFindNext(tree_, one, "s");
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(KVTBaseConfSectionName2(two), "two");
    EXPECT_EQ(KVTBaseConfSubsectionFindNext(tree_, two, "s"), nullptr);
    EXPECT_EQ(KVTBaseConfSubsectionFindNext(tree_, nullptr, "s"), one);
    KVT_BASE_CONF_SECTION *t = KVTBaseConfSubsectionFindNext(tree_, one, nullptr);  // any section
    EXPECT_STREQ(KVTBaseConfSectionName1(t), "t");
    EXPECT_EQ(KVTBaseConfSectionName2(t), nullptr);
    EXPECT_EQ(KVTBaseConfSectionFind(tree_, nullptr), tree_);
    EXPECT_EQ(KVTBaseConfSectionFind(tree_, "t"), t);
    EXPECT_EQ(KVTBaseConfSectionFind(tree_, "u"), nullptr);
    EXPECT_EQ(KVTBaseConfSectionName1(nullptr), nullptr);
    EXPECT_EQ(KVTBaseConfSectionName2(nullptr), nullptr);
    EXPECT_EQ(KVTBaseConfSectionLineno(two), 8);
}

// Walks only the root's direct children in file order; b and c inside the sections are not
// visited.
TEST_F(ConfTree, ItemsInFileOrderWithTheirKinds)
{
    std::vector<std::string> seen;
    for (KVT_BASE_CONF_ITEM *item = KVTBaseConfItemFindNext(tree_, nullptr); item != nullptr;
         item = KVTBaseConfItemFindNext(tree_, item)) {
        if (KVTBaseConfItemIsPair(item) == 1) {
            EXPECT_EQ(KVTBaseConfItemIsSection(item), 0);
            KVT_BASE_CONF_PAIR *pair = KVTBaseConfItemToPair(item);
            EXPECT_EQ(KVTBaseConfPairToItem(pair), item);
            seen.push_back(KVTBaseConfPairAttr(pair));
        } else {
            EXPECT_EQ(KVTBaseConfItemIsSection(item), 1);
            KVT_BASE_CONF_SECTION *cs = KVTBaseConfItemToSection(item);
            EXPECT_EQ(KVTBaseConfSectionToItem(cs), item);
            seen.push_back(std::string("{") + KVTBaseConfSectionName1(cs));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "{s", "a", "{t", "{s"}));
    EXPECT_EQ(KVTBaseConfItemToPair(nullptr), nullptr);
    EXPECT_EQ(KVTBaseConfItemToSection(nullptr), nullptr);
    EXPECT_EQ(KVTBaseConfPairToItem(nullptr), nullptr);
    EXPECT_EQ(KVTBaseConfSectionToItem(nullptr), nullptr);
}

// Converting an item to the other kind ends the process; in a child process with logging to a
// file, exactly one ERROR assertion message is written first.
TEST_F(ConfTree, WrongKindEndsTheProcess)
{
    TempDir logDir;
    KVT_BASE_CONF_ITEM *pair = KVTBaseConfPairToItem(KVTBaseConfPairFind(tree_, nullptr, "a"));
    KVT_BASE_CONF_ITEM *section = KVTBaseConfSectionToItem(KVTBaseConfSectionSubFind(tree_, "t"));
    EXPECT_DEATH(KVTBaseConfItemToSection(pair), "");
    EXPECT_DEATH(KVTBaseConfItemToPair(section), "");
    {
        LogToFile log(logDir / "test.log", KVT_BASE_ERR_LOG_LEVEL_DEBUG);
        EXPECT_NE(kvt::test::RunInChild([pair] {
                      KVTBaseConfItemToSection(pair);
                      return 0;
                  }),
                  0);
        const std::vector<std::string> messages = LogMessages(log.Content());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("[ERROR] Assertion failed in KVTBaseConfParse, line ", 0), 0u) << messages[0];
    }
}

// Null arguments and null-valued pointers are all accepted; the last free nulls tree_, so
// TearDown's free finds nothing to do.
TEST_F(ConfTree, FreeingNothingDoesNothing)
{
    KVTBaseConfSectionFree(nullptr);
    KVT_BASE_CONF_SECTION *none = nullptr;
    KVTBaseConfSectionFree(&none);
    KVTBaseConfPairFree(nullptr);
    KVT_BASE_CONF_PAIR *noPair = nullptr;
    KVTBaseConfPairFree(&noPair);
    KVTBaseConfSectionFree(&tree_);
    EXPECT_EQ(tree_, nullptr);
}

// The log writes control bytes, tabs among them, as '?'.
// A tree's records are tracked blocks and its texts copies the C library
// made; releasing the tree gives both back through the tracked memory's
// free, which must tell them apart without a look in front of a text
// (AddressSanitizer reports any).
TEST(ConfTreeMemory, ReleasingATreeGivesBackItsRecordsAndTexts)
{
    TempDir dir;
    WriteConf(dir / "f.cfg", "a = 1\ns one {\n b = \"two words\"\n}\nt {\n}\n");
    const TrackedUse before = Tracked();
    KVT_BASE_CONF_SECTION *tree = KVTBaseConfRead(nullptr, 0, (dir / "f.cfg").c_str(), nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    // Five records: the root "main", pair a, section s, pair b and section t.
    EXPECT_EQ(Tracked().blocks, before.blocks + 5) << "a record per section and pair";
    KVTBaseConfSectionFree(&tree);
    // After the free, the tracked counts return exactly to where they stood before the read.
    EXPECT_EQ(Tracked(), before);
}

// Pairs are masked by name, regardless of case, as in db_Password: each character of the value
// becomes '*' (hunter2 gives seven, abc gives three), and an empty value prints nothing.
TEST(ConfDump, IndentsAndMasksSecrets)
{
    TempDir dir;
    WriteConf(dir / "f.cfg",
              "a = 1\n"
              "db_Password = hunter2\n"
              "s x {\n t {\n  secret = abc\n  seed_value = \"\"\n }\n b = 2\n}\n"
              "u {\n}\n");
    KVT_BASE_CONF_SECTION *tree = KVTBaseConfRead(nullptr, 0, (dir / "f.cfg").c_str(), nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    LogToFile log(dir / "test.log", KVT_BASE_ERR_LOG_LEVEL_DEBUG);
    EXPECT_EQ(KVTBaseConfDumpConfig(tree), 0);
    EXPECT_EQ(LogMessages(log.Content()), (std::vector<std::string>{
                                              "[DEBUG] a = 1",
                                              "[DEBUG] db_Password = *******",
                                              "[DEBUG] s x {",
                                              "[DEBUG] ?t {",
                                              "[DEBUG] ??secret = ***",
                                              "[DEBUG] ??seed_value = ",
                                              "[DEBUG] ?}",
                                              "[DEBUG] ?b = 2",
                                              "[DEBUG] }",
                                              "[DEBUG] u {",
                                              "[DEBUG] }",
                                          }));
    // A null tree is accepted and also returns 0.
    EXPECT_EQ(KVTBaseConfDumpConfig(nullptr), 0);
    KVTBaseConfSectionFree(&tree);
}

// Thirteen nested sections with a single pair at the bottom.
TEST(ConfDump, IndentStopsAtElevenTabs)
{
    TempDir dir;
    std::string content;
    for (int i = 0; i < 13; ++i) {
        content += "s {\n";
    }
    content += "a = 1\n";
    for (int i = 0; i < 13; ++i) {
        content += "}\n";
    }
    WriteConf(dir / "f.cfg", content);
    KVT_BASE_CONF_SECTION *tree = KVTBaseConfRead(nullptr, 0, (dir / "f.cfg").c_str(), nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    LogToFile log(dir / "test.log", KVT_BASE_ERR_LOG_LEVEL_DEBUG);
    KVTBaseConfDumpConfig(tree);
    const std::vector<std::string> messages = LogMessages(log.Content());
    // Thirteen openings, one pair and thirteen closings make 27 messages.
    ASSERT_EQ(messages.size(), 27u);
    // The pair sits thirteen levels deep but is indented by only eleven tabs, as is the thirteenth
    // opening just before it, at depth twelve.
    EXPECT_EQ(messages[13], "[DEBUG] " + std::string(11, '?') + "a = 1");
    EXPECT_EQ(messages[12], "[DEBUG] " + std::string(11, '?') + "s {");
    KVTBaseConfSectionFree(&tree);
}

} // namespace
