// "$INCLUDE": where the included items land, what their references see, and
// the refusals (unsafe, missing, self-including, too deep).
#include <gtest/gtest.h>

#include <string>

#include "BaseTestSupport.h"
#include "ConfTestSupport.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseErrLog.h"

using kvt::test::HasMessage;
using kvt::test::TreeText;
using kvt::test::WriteConf;

namespace {

// Fixture for reading a main.cfg that includes other files from the same temporary directory;
// dir_, tree_ and Log() come from kvt::test::ConfTest.
class ConfInclude : public kvt::test::ConfTest {
protected:
    // Stores the result in tree_ as well as returning it, so TreeText(tree_) and the
    // KVTBaseConfSectionFree(&tree_) in DepthIsLimited act on the latest read.
    KVT_BASE_CONF_SECTION *ReadMain()
    {
        tree_ = KVTBaseConfRead(nullptr, 0, Main().c_str(), nullptr, nullptr);
        return tree_;
    }
    std::string Main() const { return dir_ / "main.cfg"; }
};

// The included file's items are spliced between a and b, and its ${a} sees the a already read from
// main.cfg, so d becomes 1.
TEST_F(ConfInclude, ItemsLandWhereTheLineStands)
{
    WriteConf(dir_ / "inc.cfg", "c = 3\ns {\n d = ${a}\n}\n");
    WriteConf(Main(), "a = 1\n$INCLUDE " + (dir_ / "inc.cfg") + "\nb = 2\n");
    const KVT_BASE_CONF_SECTION *tree = ReadMain();
    ASSERT_NE(tree, nullptr) << Log();
    EXPECT_EQ(TreeText(tree), "a=1;c=3;s{d=1;}b=2;");
    EXPECT_EQ(KVTBaseConfSectionSubFind(tree, "s")->item.parent, tree);
    // The read tests expect a pair written directly at the top to have a null parent, but c,
    // brought in by the include, has the root itself as parent.
    EXPECT_EQ(KVTBaseConfPairFind(tree, nullptr, "c")->item.parent, tree);
    // A successful include also leaves a DEBUG line that names the included path.
    EXPECT_TRUE(HasMessage(Log(), "[DEBUG] Config:   including file: " + (dir_ / "inc.cfg"))) << Log();
}

// The directive is accepted in lower case, with a double-quoted path, and with a ${dir} reference
// expanded inside that path; the dir pair itself stays in the tree.
TEST_F(ConfInclude, LowerCaseQuotedAndReferencedPaths)
{
    WriteConf(dir_ / "inc.cfg", "c = 3\n");
    WriteConf(Main(), "dir = " + dir_.Path() + "\n$include \"${dir}/inc.cfg\"\n");
    ASSERT_NE(ReadMain(), nullptr) << Log();
    EXPECT_EQ(TreeText(tree_), "dir=" + dir_.Path() + ";c=3;");
}

// Included items become children of s, so their references are looked up from inside s.
TEST_F(ConfInclude, InsideASection)
{
    WriteConf(dir_ / "inc.cfg", "a = inner\nb = ${a}\nc = ${top}\n");
    WriteConf(Main(), "top = t\na = outer\ns {\n $INCLUDE " + (dir_ / "inc.cfg") + "\n}\n");
    ASSERT_NE(ReadMain(), nullptr) << Log();
    // The included file's own pair first, then the root of the whole tree.
    EXPECT_EQ(TreeText(tree_), "top=t;a=outer;s{a=inner;b=inner;c=t;}");
}

TEST_F(ConfInclude, IncludedFileWritableByOthersFailsTheRead)
{
    WriteConf(dir_ / "inc.cfg", "c = 3\n", 0666);
    WriteConf(Main(), "a = 1\n$INCLUDE " + (dir_ / "inc.cfg") + "\n");
    EXPECT_EQ(ReadMain(), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + Main() + "[2]: Configuration file " + (dir_ / "inc.cfg") +
                                      " is globally writable.  Refusing to start due to insecure configuration."))
        << Log();
}

TEST_F(ConfInclude, MissingFileNamesTheIncludingLine)
{
    WriteConf(Main(), "a = 1\n\n$INCLUDE " + (dir_ / "none.cfg") + "\n");
    EXPECT_EQ(ReadMain(), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + Main() + "[3]: Unable to open file \"" + (dir_ / "none.cfg") +
                                      "\": No such file or directory"))
        << Log();
}

// A syntax error inside the included file is reported with that file's own path and line, not with
// main.cfg's.
TEST_F(ConfInclude, FailureInsideTheIncludedFile)
{
    WriteConf(dir_ / "inc.cfg", "x = 1\ny z w\n");
    WriteConf(Main(), "$INCLUDE " + (dir_ / "inc.cfg") + "\n");
    EXPECT_EQ(ReadMain(), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + (dir_ / "inc.cfg") + "[2]: Line is not in 'attribute = value' format"))
        << Log();
}

// A file that names itself is refused at the including line rather than read again.
TEST_F(ConfInclude, FileIncludingItselfIsRefused)
{
    WriteConf(Main(), "a = 1\n$INCLUDE " + Main() + "\n");
    EXPECT_EQ(ReadMain(), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + Main() + "[2]: Configuration file " + Main() +
                                      " includes itself (directly or through other files)"))
        << Log();
}

TEST_F(ConfInclude, LoopThroughAnotherFileIsRefused)
{
    const std::string other = dir_ / "other.cfg";
    WriteConf(Main(), "a = 1\n$INCLUDE " + other + "\n");
    WriteConf(other, "s {\n $INCLUDE " + Main() + "\n}\n");
    EXPECT_EQ(ReadMain(), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + other + "[2]: Configuration file " + Main() +
                                      " includes itself (directly or through other files)"))
        << Log();
}

// Including one file twice in sequence is accepted: the first copy is finished before the second
// begins, and both copies of c are kept.
TEST_F(ConfInclude, TheSameFileTwiceSideBySideIsNoLoop)
{
    WriteConf(dir_ / "inc.cfg", "c = 3\n");
    WriteConf(Main(), "$INCLUDE " + (dir_ / "inc.cfg") + "\n$INCLUDE " + (dir_ / "inc.cfg") + "\n");
    ASSERT_NE(ReadMain(), nullptr) << Log();
    EXPECT_EQ(TreeText(tree_), "c=3;c=3;");
}

TEST_F(ConfInclude, DepthIsLimited)
{
    // main includes f1, f1 includes f2, ...: fifteen levels are read, the
    // sixteenth is refused.
    auto name = [this](int i) { return dir_ / ("f" + std::to_string(i) + ".cfg"); };
    // main.cfg includes f1.cfg, f1.cfg includes f2.cfg, and so on; the chain up to f21.cfg is
    // never reached once f15.cfg ends it.
    WriteConf(Main(), "$INCLUDE " + name(1) + "\n");
    for (int i = 1; i <= 20; ++i) {
        WriteConf(name(i), "v" + std::to_string(i) + " = 1\n$INCLUDE " + name(i + 1) + "\n");
    }
    // Rewriting f15.cfg without its include ends the chain, so main.cfg plus f1.cfg through
    // f15.cfg give fifteen levels of nesting.
    WriteConf(name(15), "v15 = 1\n");
    ASSERT_NE(ReadMain(), nullptr) << Log();
    EXPECT_NE(KVTBaseConfPairFind(tree_, nullptr, "v15"), nullptr);
    // Frees the first tree so that ReadMain can store the second result in tree_.
    KVTBaseConfSectionFree(&tree_);

    WriteConf(name(15), "v15 = 1\n$INCLUDE " + name(16) + "\n");
    EXPECT_EQ(ReadMain(), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + name(15) + "[2]: Configuration file " + name(16) +
                                      ": includes nested more than 15 deep"))
        << Log();
}

} // namespace
