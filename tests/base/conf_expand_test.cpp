// References to other settings: where each form searches, and what a missing
// section or entry reports.
#include <gtest/gtest.h>

#include <string>

#include "BaseTestSupport.h"
#include "ConfTestSupport.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseErrLog.h"

using kvt::test::HasMessage;
using kvt::test::LogToFile;
using kvt::test::TempDir;
using kvt::test::WriteConf;

namespace {

// One expansion case: a file whose pair "r" holds a reference, and either the value it must
// resolve to or the error the read must log.
struct ExpandCase {
    const char *name;
    const char *content;
    const char *section;   // where the pair "r" is ("s.t": t inside s), null for the top
    const char *expected;  // r's value, or null when the read fails
    const char *message;   // the failure's message
};

class ConfExpand : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ConfExpand, ResolvesOrReports)
{
    const ExpandCase &c = GetParam();
    TempDir dir;
    LogToFile log(dir / "test.log", KVT_BASE_ERR_LOG_LEVEL_DEBUG);
    WriteConf(dir / "f.cfg", c.content);
    KVT_BASE_CONF_SECTION *tree = KVTBaseConfRead(nullptr, 0, (dir / "f.cfg").c_str(), nullptr, nullptr);
    if (c.expected == nullptr) {
        EXPECT_EQ(tree, nullptr);
        EXPECT_TRUE(HasMessage(log.Content(), c.message)) << log.Content();
    } else {
        ASSERT_NE(tree, nullptr) << log.Content();
        // The dotted path is walked one section at a time: for "s.t", the first pass finds "s" and
        // sets start to 2, and the second finds "t" and sets start to 4, past the end, which ends
        // the loop.
        const KVT_BASE_CONF_SECTION *where = tree;
        std::string path = c.section != nullptr ? c.section : "";
        for (size_t start = 0; !path.empty() && start <= path.size();) {
            const size_t dot = path.find('.', start);
            const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            where = KVTBaseConfSectionSubFind(where, name.c_str());
            start = dot == std::string::npos ? path.size() + 1 : dot + 1;
        }
        // The resolved value of "r" is read from the section the path reached.
        const char *value = KVTBaseConfSectionValueFind(where, nullptr, "r");
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.expected);
    }
    KVTBaseConfSectionFree(&tree);
}

// A bare name searches its own section and then the top level, skipping sections in between; one
// dot searches only its own section, each further dot goes up one level and stops at the root, and
// a dotted path starts at the root, with no fallback in any of these forms.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfExpand,
    ::testing::Values(
        ExpandCase{"EarlierTopPair", "install_path = /opt\nr = ${install_path}/log\n", nullptr, "/opt/log", nullptr},
        ExpandCase{"ExpandedOnce", "a = x\nb = ${a}${a}\nr = <${b}>\n", nullptr, "<xx>", nullptr},
        ExpandCase{"DollarAlone", "r = a$b$\n", nullptr, "a$b$", nullptr},
        ExpandCase{"OwnSectionFirst", "a = top\ns {\n a = own\n r = ${a}\n}\n", "s", "own", nullptr},
        ExpandCase{"ThenTheTop", "a = top\ns {\n r = ${a}\n}\n", "s", "top", nullptr},
        ExpandCase{"TopFromDeeper", "a = top\ns {\n a = mid\n t {\n  r = ${a}\n }\n}\n", "s.t", "top", nullptr},
        ExpandCase{"OneDotOwnOnly", "a = top\ns {\n a = own\n r = ${.a}\n}\n", "s", "own", nullptr},
        ExpandCase{"OneDotNoSecondTry", "a = top\ns {\n r = ${.a}\n}\n", nullptr, nullptr,
                   "[ERROR] config: No such entry a for string ${.a}"},
        ExpandCase{"TwoDotsEnclosing", "a = top\ns {\n a = own\n r = ${..a}\n}\n", "s", "top", nullptr},
        ExpandCase{"DotsStopAtTheRoot", "a = top\nr = ${...a}\n", nullptr, "top", nullptr},
        ExpandCase{"SectionPath", "a {\n b = 1\n}\nr = ${a.b}\n", nullptr, "1", nullptr},
        ExpandCase{"SectionPathFromTheRoot", "a {\n b = 1\n}\ns {\n b = 2\n r = ${a.b}\n}\n", "s", "1", nullptr},
        ExpandCase{"SectionPathNoSecondTry", "b = 0\na {\n c = 1\n}\nr = ${a.b}\n", nullptr, nullptr,
                   "[ERROR] config: No such entry b for string ${a.b}"},
        ExpandCase{"MissingSection", "r = ${x.b}\n", nullptr, nullptr,
                   "[ERROR] config: No such section x in variable ${x.b}"},
        ExpandCase{"MissingEntry", "r = ${nope}\n", nullptr, nullptr,
                   "[ERROR] config: No such entry nope for string ${nope}"}),
    [](const ::testing::TestParamInfo<ExpandCase> &info) { return std::string(info.param.name); });

} // namespace
