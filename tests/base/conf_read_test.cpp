// The configuration reader: line grammar, tokens as the tree stores them,
// continuation, line numbers, limits, and every failure's message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "BaseTestSupport.h"
#include "ConfTestSupport.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseErrLog.h"

using kvt::test::HasMessage;
using kvt::test::TreeText;
using kvt::test::WriteConf;

namespace {

// Replaces every occurrence of what. The search resumes just past the inserted text, so a with
// that contains what does not loop, e.g. Replace("{F}[1]", "{F}", "/d/f.cfg") gives "/d/f.cfg[1]".
std::string Replace(std::string text, const std::string &what, const std::string &with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// Adds to ConfTest a way to match messages whose exact text holds the path of the file under test.
class ConfRead : public kvt::test::ConfTest {
protected:
    // The message with "{F}" standing for the file's path.
    bool LoggedIn(const std::string &message) const { return Logged(Replace(message, "{F}", Path())); }
};

// One successful parse: name becomes the gtest case name, content is the file's text, and tree is
// the expected TreeText rendering, with pairs as "name op value;" and sections as "name1
// name2{...}".
struct GoodCase {
    const char *name;
    std::string content;
    const char *tree;
};

class ConfReadGood : public ConfRead, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(ConfReadGood, BuildsTheTree)
{
    const KVT_BASE_CONF_SECTION *tree = Read(GetParam().content);
    ASSERT_NE(tree, nullptr) << Log();
    EXPECT_STREQ(tree->name1, "main");
    EXPECT_EQ(tree->name2, nullptr);
    EXPECT_EQ(tree->item.parent, nullptr);
    EXPECT_EQ(tree->item.lineno, 0);
    EXPECT_EQ(TreeText(tree), GetParam().tree);
}

// FirstWordOnly drops everything after the first value word; HashOperator shows that '#' right
// after a name is kept as an operator, not a comment; EscapeOctalTakesThree shows that an octal
// escape consumes three characters even when not all are digits, so "\1x2" becomes byte 1 and only
// "y" is left.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfReadGood,
    ::testing::Values(
        GoodCase{"Empty", "", ""}, GoodCase{"CommentsAndBlanks", "# note\n\n   \n\t# more\n", ""},
        GoodCase{"TrailingComment", "name = value # note\n", "name=value;"},
        GoodCase{"FirstWordOnly", "name = a b\n", "name=a;"},
        GoodCase{"DoubleQuotesKeepBlanks", "name = \"a b\"\n", "name=a b;"},
        GoodCase{"SingleQuotes", "name = 'a b'\n", "name=a b;"},
        GoodCase{"ValueWithEquals", "a=b=c\n", "a=b=c;"},
        GoodCase{"LoneWord", "debug\n", "debug=;"}, GoodCase{"LoneWordSemicolon", "debug;\n", "debug=;"},
        GoodCase{"EmptyValue", "name =\n", "name=;"}, GoodCase{"HashOperator", "name # text\n", "name#text;"},
        GoodCase{"AddOperator", "name += v\n", "name+=v;"}, GoodCase{"CompareOperator", "name == v\n", "name==v;"},
        GoodCase{"GreaterEqual", "name >= 3\n", "name>=3;"}, GoodCase{"NoLastNewline", "a = 1", "a=1;"},
        GoodCase{"SectionWithName2", "section x {\n a = 1\n}\n", "section x{a=1;}"},
        GoodCase{"SectionWithoutName2", "section {\n}\n", "section{}"},
        GoodCase{"EmptyQuotedName2", "section \"\" {\n}\n", "section{}"},
        GoodCase{"NestedSections", "a {\n b {\n  c = 1\n }\n d = 2\n}\ne = 3\n", "a{b{c=1;}d=2;}e=3;"},
        GoodCase{"Continuation", "a = b\\\nc\n", "a=bc;"},
        GoodCase{"ContinuationInQuotes", "a = \"x \\\ny\"\n", "a=x y;"},
        GoodCase{"EscapeTab", "a = \"x\\ty\"\n", "a=x\ty;"}, GoodCase{"EscapeOctal", "a = \\101\n", "a=A;"},
        GoodCase{"EscapeEightIsItself", "a = \\8\n", "a=8;"},
        GoodCase{"EscapeOctalTakesThree", "a = \\1x2y\n", "a=\001y;"},
        GoodCase{"EscapedQuote", "a = \"x\\\"y\"\n", "a=x\"y;"},
        GoodCase{"CarriageReturnIsBlank", "a = 1\r\n", "a=1;"}),
    [](const ::testing::TestParamInfo<GoodCase> &info) { return std::string(info.param.name); });

TEST_F(ConfRead, LongestLineFitsWhole)
{
    // 8,190 characters and the newline fill the buffer exactly.
    const std::string value(8186, 'x');
    const KVT_BASE_CONF_SECTION *tree = Read("a = " + value + "\n");
    ASSERT_NE(tree, nullptr) << Log();
    // Beyond parsing, the 8,186-character value is stored whole, with nothing cut from it.
    EXPECT_EQ(std::string(KVTBaseConfSectionValueFind(tree, nullptr, "a")), value);
}

// One failing parse: the file content and the message the log must contain.
struct BadCase {
    const char *name;
    std::string content;
    const char *message;  // "{F}" stands for the file's path
};

class ConfReadBad : public ConfRead, public ::testing::WithParamInterface<BadCase> {};

// Every bad case makes the read return null, including the INFO-level brace cases, and logs its
// message.
TEST_P(ConfReadBad, FailsWithItsMessage)
{
    EXPECT_EQ(Read(GetParam().content), nullptr);
    EXPECT_TRUE(LoggedIn(GetParam().message)) << Log();
}

// LineTooLong carries one character more than LongestLineFitsWhole (8,191 plus newline).
// JoinedLineExactlyFull joins 4 + 4,094 + 4,094 = 8,192 characters, and the error takes the last
// physical line, [2]. ExpansionTooLong expands two 5,000-character copies, 10,000 in all.
// ReferenceBeforeDefinition shows that a reference only sees lines above it and that its message
// carries no file or line tag.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfReadBad,
    ::testing::Values(
        BadCase{"CloseWithComment", "a {\n} # end\n", "[ERROR] {F}[2]: Unexpected end of section"},
        BadCase{"CloseAtTop", "a = 1\n}\n", "[ERROR] {F}[2]: Unexpected end of section"},
        BadCase{"MissingClose", "a {\n b = 1\n", "[ERROR] {F}[3]: Unexpected end of file"},
        BadCase{"MissingCloseDeep", "a {\n b {\n", "[ERROR] {F}[3]: Unexpected end of file"},
        BadCase{"SectionNameUnderscore", "x = 1\n_a {\n}\n", "[ERROR] {F}[2]: Illegal configuration section name"},
        BadCase{"PairNameUnderscore", "_a = 1\n", "[ERROR] {F}[1]: Illegal configuration pair name \"_a\""},
        BadCase{"ThreeWords", "a b c\n", "[ERROR] {F}[1]: Line is not in 'attribute = value' format"},
        BadCase{"NoOperator", "a b\n", "[ERROR] {F}[1]: Line is not in 'attribute = value' format"},
        BadCase{"LineTooLong", "a = " + std::string(8187, 'x') + "\n", "[ERROR] {F}[1]: Line too long"},
        BadCase{"JoinedLineTooLong", "a = " + std::string(5000, 'x') + "\\\n" + std::string(4000, 'y') + "\n",
                "[ERROR] {F}[2]: Line too long"},
        BadCase{"JoinedLineExactlyFull", "a = " + std::string(4094, 'x') + "\\\n" + std::string(4094, 'y') + "\n",
                "[ERROR] {F}[2]: Line too long"},
        BadCase{"ExpansionTooLong",
                "a = " + std::string(5000, 'x') + "\nb = ${a}${a}\n",
                "[ERROR] {F}[2]: Expanded value is longer than 8191 characters"},
        BadCase{"VariableWithoutBrace", "a = ${b\n", "[INFO] {F}[1]: Variable expansion missing }"},
        BadCase{"EnvironmentWithoutBrace", "a = $ENV{b\n", "[INFO] {F}[1]: Environment variable expansion missing }"},
        BadCase{"ReferenceBeforeDefinition", "log = ${install_path}/log\ninstall_path = /opt\n",
                "[ERROR] config: No such entry install_path for string ${install_path}/log"},
        BadCase{"NestedTooDeep", [] {
                    std::string s;
                    for (int i = 0; i < 70; ++i) {
                        s += "s {\n";
                    }
                    return s;
                }(),
                "[ERROR] {F}[65]: Sections nested more than 64 deep"}),
    [](const ::testing::TestParamInfo<BadCase> &info) { return std::string(info.param.name); });

TEST_F(ConfRead, LineNumbersOfItems)
{
    const KVT_BASE_CONF_SECTION *tree = Read("# one\na = 1\n\ns x {\n b = \\\n 2\n}\nc = 3\n");
    ASSERT_NE(tree, nullptr) << Log();
    EXPECT_EQ(KVTBaseConfPairLineno(KVTBaseConfPairFind(tree, nullptr, "a")), 2);
    const KVT_BASE_CONF_SECTION *s = KVTBaseConfSectionSubFind(tree, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KVTBaseConfSectionLineno(s), 4);
    // A joined line counts as its last physical line.
    EXPECT_EQ(KVTBaseConfPairLineno(KVTBaseConfPairFind(s, nullptr, "b")), 6);
    EXPECT_EQ(KVTBaseConfPairLineno(KVTBaseConfPairFind(tree, nullptr, "c")), 8);
}

// Sections point to the section that holds them, while pairs point one level higher, so a
// top-level pair has a null parent.
TEST_F(ConfRead, ParentsOfSectionsAndPairs)
{
    const KVT_BASE_CONF_SECTION *tree = Read("a = 1\ns {\n b = 2\n t {\n  c = 3\n }\n}\n");
    ASSERT_NE(tree, nullptr) << Log();
    const KVT_BASE_CONF_SECTION *s = KVTBaseConfSectionSubFind(tree, "s");
    const KVT_BASE_CONF_SECTION *t = KVTBaseConfSectionSubFind(s, "t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s->item.parent, tree);
    EXPECT_EQ(t->item.parent, s);
    // A pair's parent is the parent of the section that holds it.
    EXPECT_EQ(KVTBaseConfPairFind(tree, nullptr, "a")->item.parent, nullptr);
    EXPECT_EQ(KVTBaseConfPairFind(s, nullptr, "b")->item.parent, tree);
    EXPECT_EQ(KVTBaseConfPairFind(t, nullptr, "c")->item.parent, s);
}

// $ENV{} is expanded inside double quotes too, an unset variable expands to nothing, and $HOME
// written without braces stays literal.
TEST_F(ConfRead, EnvironmentReferences)
{
    setenv("KVT_CONF_TEST_SET", "/srv", 1);
    unsetenv("KVT_CONF_TEST_UNSET");
    const KVT_BASE_CONF_SECTION *tree =
        Read("a = $ENV{KVT_CONF_TEST_SET}/x\nb = [$ENV{KVT_CONF_TEST_UNSET}]\nc = $HOME\nd = \"$ENV{KVT_CONF_TEST_SET}\"\n");
    ASSERT_NE(tree, nullptr) << Log();
    EXPECT_EQ(TreeText(tree), "a=/srv/x;b=[];c=$HOME;d=/srv;");
    // Removes the variable so that later tests in the process do not see it.
    unsetenv("KVT_CONF_TEST_SET");
}

// The insecure-file refusal carries no line tag; after the file is rewritten with mode 0644, the
// same path reads normally.
TEST_F(ConfRead, WritableByOthersIsRefused)
{
    WriteConf(Path(), "a = 1\n", 0666);
    EXPECT_EQ(KVTBaseConfRead(nullptr, 0, Path().c_str(), nullptr, nullptr), nullptr);
    EXPECT_TRUE(LoggedIn("[ERROR] Configuration file {F} is globally writable.  Refusing to start due to insecure "
                       "configuration."))
        << Log();
    WriteConf(Path(), "a = 1\n", 0644);
    tree_ = KVTBaseConfRead(nullptr, 0, Path().c_str(), nullptr, nullptr);
    EXPECT_EQ(TreeText(tree_), "a=1;");
}

// The open fails before any line is read, so the message has no [line] tag, only the quoted path
// and the system error text.
TEST_F(ConfRead, MissingFile)
{
    const std::string missing = dir_ / "none.cfg";
    EXPECT_EQ(KVTBaseConfRead(nullptr, 0, missing.c_str(), nullptr, nullptr), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] Unable to open file \"" + missing + "\": No such file or directory"))
        << Log();
}

// A directory opens but fails on the first read; the test expects an error at [1] rather than an
// empty tree.
TEST_F(ConfRead, DirectoryIsAReadErrorNotAnEmptyFile)
{
    EXPECT_EQ(KVTBaseConfRead(nullptr, 0, dir_.Path().c_str(), nullptr, nullptr), nullptr);
    EXPECT_TRUE(HasMessage(Log(), "[ERROR] " + dir_.Path() + "[1]: Read error: Is a directory")) << Log();
}

// A pair whose name contains "password" has its text hidden in the expansion error: "ab${nope}" is
// nine characters and shows as nine asterisks, and the raw text appears nowhere in the log.
TEST_F(ConfRead, SecretInputIsMaskedInExpansionMessages)
{
    EXPECT_EQ(Read("db_password = ab${nope}\n"), nullptr);
    EXPECT_TRUE(Logged("[ERROR] config: No such entry nope for string *********")) << Log();
    EXPECT_EQ(Log().find("ab${nope}"), std::string::npos);
}

} // namespace
