// Binding a section to a settings table: each type's conversion, defaults
// that refer to other settings, refusals naming the key, masking, and what a
// failed binding leaves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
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

class ConfBind : public kvt::test::ConfTest {
protected:
    // Binds the whole tree with a null base, so each row's target pointer is used as an absolute
    // address.
    int Bind(const KVT_BASE_CONF_PARSER *table) { return KVTBaseConfSectionParse(tree_, tree_, nullptr, table); }
};

// A program's settings record, bound through absolute targets.
struct Settings {
    char *install_path;
    char *log_dir;
    char *name;
    int enabled;
    int count;
    uint32_t server;
    uint32_t any;
    char *password;
};

// The record is static, so it starts zeroed and keeps its values from one test to the next.
Settings settings;

// Each row is key, type, offset, target and default; the row with a null key ends the table, and
// rows are bound in order.
const KVT_BASE_CONF_PARSER kTable[] = {
    {"install_path", KVT_BASE_CONF_TYPE_STRING, 0, &settings.install_path, "/opt/hollvik"},
    {"log_dir", KVT_BASE_CONF_TYPE_STRING, 0, &settings.log_dir, "${install_path}/log"},
    {"name", KVT_BASE_CONF_TYPE_STRING, 0, &settings.name, nullptr},
    {"enabled", KVT_BASE_CONF_TYPE_BOOLEAN, 0, &settings.enabled, "no"},
    {"count", KVT_BASE_CONF_TYPE_INTEGER, 0, &settings.count, "7"},
    {"server", KVT_BASE_CONF_TYPE_IPADDR, 0, &settings.server, "127.0.0.1"},
    {"any", KVT_BASE_CONF_TYPE_IPADDR, 0, &settings.any, "*"},
    {"password", KVT_BASE_CONF_TYPE_STRING, 0, &settings.password, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

TEST_F(ConfBind, DefaultsReferToEarlierSettings)
{
    ASSERT_NE(Read("install_path = /opt/hollvik\n"), nullptr);
    ASSERT_EQ(Bind(kTable), 0) << Log();
    EXPECT_STREQ(settings.install_path, "/opt/hollvik");
    EXPECT_STREQ(settings.log_dir, "/opt/hollvik/log");
    EXPECT_EQ(settings.name, nullptr);
    EXPECT_EQ(settings.enabled, 0);
    EXPECT_EQ(settings.count, 7);
    EXPECT_EQ(settings.server, htonl(INADDR_LOOPBACK));
    // The default "*" binds to address zero.
    EXPECT_EQ(settings.any, 0u);
    // A successful binding records its table and base on the tree, which later lets freeing the
    // tree release the strings it stored.
    EXPECT_EQ(tree_->variables, kTable);
    EXPECT_EQ(tree_->base, nullptr);
    EXPECT_TRUE(Logged("[DEBUG]  main: log_dir = \"/opt/hollvik/log\"")) << Log();
    // A string row with neither a pair nor a default stays null and is logged as "(null)".
    EXPECT_TRUE(Logged("[DEBUG]  main: name = \"(null)\"")) << Log();
    EXPECT_TRUE(Logged("[DEBUG]  main: enabled = no")) << Log();
    EXPECT_TRUE(Logged("[DEBUG]  main: count = 7")) << Log();
    EXPECT_TRUE(Logged("[DEBUG]  main: server = 127.0.0.1 IP address [127.0.0.1]")) << Log();
    // Freeing the tree releases the strings a null-base binding stored.
    KVTBaseConfSectionFree(&tree_);
    EXPECT_EQ(settings.install_path, nullptr);
    EXPECT_EQ(settings.log_dir, nullptr);
}

TEST_F(ConfBind, DefaultsFindOnlyPairsOfTheFile)
{
    // A reference in a default is expanded against the tree: another row's
    // default is no pair of it.
    ASSERT_NE(Read(""), nullptr);
    // log_dir's default refers to install_path, which this empty file lacks, so binding fails on
    // that row.
    EXPECT_EQ(Bind(kTable), -1);
    EXPECT_TRUE(Logged("[ERROR] config: No such entry install_path for string ${install_path}/log")) << Log();
    // install_path was bound before the failing row and is released again, leaving null.
    EXPECT_EQ(settings.install_path, nullptr);
}

TEST_F(ConfBind, PairsWinOverDefaults)
{
    // Quoting keeps the space in "a b", "On" is accepted regardless of case, "0x1F" is read as
    // hexadecimal, and "localhost" resolves to the loopback address.
    ASSERT_NE(Read("install_path = /srv\n"
                   "log_dir = ${install_path}/var\n"
                   "name = \"a b\"\n"
                   "enabled = On\n"
                   "count = 0x1F\n"
                   "server = localhost\n"
                   "any = 0.0.0.0\n"
                   "password = s3cret\n"),
              nullptr);
    ASSERT_EQ(Bind(kTable), 0) << Log();
    EXPECT_STREQ(settings.log_dir, "/srv/var");
    EXPECT_STREQ(settings.name, "a b");
    EXPECT_EQ(settings.enabled, 1);
    EXPECT_EQ(settings.count, 31);
    EXPECT_EQ(settings.server, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(settings.any, 0u);
    EXPECT_STREQ(settings.password, "s3cret");
    EXPECT_TRUE(Logged("[DEBUG]  main: any = 0.0.0.0 IP address [0.0.0.0]")) << Log();
    EXPECT_TRUE(Logged("[DEBUG]  main: server = localhost IP address [127.0.0.1]")) << Log();
    // The secret's debug line shows one asterisk per character.
    EXPECT_TRUE(Logged("[DEBUG]  main: password = \"******\"")) << Log();
    EXPECT_EQ(Log().find("s3cret"), std::string::npos);
}

TEST_F(ConfBind, BindingAgainReplacesTheStrings)
{
    ASSERT_NE(Read("install_path = /x\nname = first\n"), nullptr);
    ASSERT_EQ(Bind(kTable), 0);
    // The second binding stores fresh copies of the same values in place of the first binding's
    // strings.
    ASSERT_EQ(Bind(kTable), 0);  // the first binding's texts are released, not leaked
    EXPECT_STREQ(settings.name, "first");
}

// One row of the integer table: the text, whether it is accepted, and the value expected when it
// is.
struct IntegerCase {
    const char *text;
    bool ok;
    int value;
};

class ConfBindInteger : public ConfBind, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(ConfBindInteger, ConvertsOrRefusesNamingTheKey)
{
    // The sentinel shows a refused value leaves the target untouched.
    int number = -12345;
    const KVT_BASE_CONF_PARSER table[] = {{"interval_time", KVT_BASE_CONF_TYPE_INTEGER, 0, &number, nullptr},
                                          {nullptr, 0, 0, nullptr, nullptr}};
    // The value is quoted, so the empty text and texts with letters reach the integer conversion
    // as they are.
    ASSERT_NE(Read(std::string("interval_time = \"") + GetParam().text + "\"\n"), nullptr);
    EXPECT_EQ(Bind(table), GetParam().ok ? 0 : -1);
    if (GetParam().ok) {
        EXPECT_EQ(number, GetParam().value);
    } else {
        EXPECT_EQ(number, -12345);  // never bound as 0
        EXPECT_TRUE(Logged(std::string("[ERROR] Bad value \"") + GetParam().text +
                           "\" for integer variable \"interval_time\""))
            << Log();
    }
    // Freeing before the stack table goes away stops the tree holding a pointer to it.
    KVTBaseConfSectionFree(&tree_);  // it records the table, which lives on this stack
}

// A leading 0 means octal, so "010" is 8 and "08" is refused; "0xFFFFFFFF" wraps to -1, while
// 4294967296 and -2147483649 fall outside the 32-bit range and are refused.
INSTANTIATE_TEST_SUITE_P(Table, ConfBindInteger,
                         ::testing::Values(IntegerCase{"12", true, 12}, IntegerCase{"0x1F", true, 31},
                                           IntegerCase{"010", true, 8}, IntegerCase{"-5", true, -5},
                                           IntegerCase{"0", true, 0}, IntegerCase{"2147483647", true, INT32_MAX},
                                           IntegerCase{"-2147483648", true, INT32_MIN},
                                           IntegerCase{"0xFFFFFFFF", true, -1}, IntegerCase{"12abc", false, 0},
                                           IntegerCase{"abc", false, 0}, IntegerCase{"", false, 0},
                                           IntegerCase{"08", false, 0}, IntegerCase{"4294967296", false, 0},
                                           IntegerCase{"-2147483649", false, 0},
                                           IntegerCase{"99999999999999999999", false, 0}));

// value is the stored result, where -1 marks a refused text.
struct BooleanCase {
    const char *text;
    int value;
};

class ConfBindBoolean : public ConfBind, public ::testing::WithParamInterface<BooleanCase> {};

TEST_P(ConfBindBoolean, ConvertsOrStoresMinusOne)
{
    // Unlike an integer, a refused boolean overwrites the sentinel 9 with -1.
    int flag = 9;
    const KVT_BASE_CONF_PARSER table[] = {{"flag", KVT_BASE_CONF_TYPE_BOOLEAN, 0, &flag, nullptr},
                                          {nullptr, 0, 0, nullptr, nullptr}};
    ASSERT_NE(Read(std::string("flag = ") + GetParam().text + "\n"), nullptr);
    EXPECT_EQ(Bind(table), GetParam().value < 0 ? -1 : 0);
    EXPECT_EQ(flag, GetParam().value);
    if (GetParam().value < 0) {
        EXPECT_TRUE(Logged(std::string("[ERROR] Bad value \"") + GetParam().text +
                           "\" for boolean variable  \"flag \""))
            << Log();
    }
    KVTBaseConfSectionFree(&tree_);  // it records the table, which lives on this stack
}

// Only yes, on, no and off are accepted, in any letter case; "true" and "1" are refused.
INSTANTIATE_TEST_SUITE_P(Table, ConfBindBoolean,
                         ::testing::Values(BooleanCase{"yes", 1}, BooleanCase{"On", 1}, BooleanCase{"YES", 1},
                                           BooleanCase{"no", 0}, BooleanCase{"off", 0}, BooleanCase{"OFF", 0},
                                           BooleanCase{"true", -1}, BooleanCase{"1", -1}));

TEST_F(ConfBind, FailureReleasesEveryStringOfANullBaseTable)
{
    // enabled = true fails, after install_path and log_dir have been bound.
    ASSERT_NE(Read("install_path = /srv\nenabled = true\n"), nullptr);
    // The sentinel shows that count, which comes after the failing row, is never reached.
    settings.count = -99;
    EXPECT_EQ(Bind(kTable), -1);
    EXPECT_EQ(settings.install_path, nullptr);
    EXPECT_EQ(settings.log_dir, nullptr);
    EXPECT_EQ(settings.enabled, -1);
    EXPECT_EQ(settings.count, -99) << "rows after the failure are not bound";
    // A failed binding leaves no table recorded on the tree.
    EXPECT_EQ(tree_->variables, nullptr);
}

TEST_F(ConfBind, BaseAndOffsetTargets)
{
    struct Record {
        int port;
        char *host;
        int debug;
    } record{0, nullptr, 0};
    // With a base given, each row's offset is added to the base and the target pointer is null.
    const KVT_BASE_CONF_PARSER table[] = {
        {"port", KVT_BASE_CONF_TYPE_INTEGER, offsetof(Record, port), nullptr, "1812"},
        {"host", KVT_BASE_CONF_TYPE_STRING, offsetof(Record, host), nullptr, "h"},
        {"debug", KVT_BASE_CONF_TYPE_BOOLEAN, offsetof(Record, debug), nullptr, "no"},
        {nullptr, 0, 0, nullptr, nullptr}};
    ASSERT_NE(Read("host = aaa\ndebug = yes\n"), nullptr);
    ASSERT_EQ(KVTBaseConfSectionParse(tree_, tree_, &record, table), 0) << Log();
    EXPECT_EQ(record.port, 1812);
    EXPECT_STREQ(record.host, "aaa");
    EXPECT_EQ(record.debug, 1);
    EXPECT_EQ(tree_->base, &record);
    KVTBaseConfSectionFree(&tree_);
    // Freeing the tree leaves a based binding's string in place, so the test frees it itself.
    EXPECT_STREQ(record.host, "aaa");  // strings of a base binding are the caller's
    free(record.host);
}

TEST_F(ConfBind, RowsWithoutValueGetZeroOrNull)
{
    // The sentinels show that rows with neither a pair nor a default are still written, with zero
    // or null.
    int flag = 5;
    int number = 5;
    uint32_t address = 5;
    char *text = nullptr;
    const KVT_BASE_CONF_PARSER table[] = {{"flag", KVT_BASE_CONF_TYPE_BOOLEAN, 0, &flag, nullptr},
                                          {"number", KVT_BASE_CONF_TYPE_INTEGER, 0, &number, nullptr},
                                          {"address", KVT_BASE_CONF_TYPE_IPADDR, 0, &address, nullptr},
                                          {"text", KVT_BASE_CONF_TYPE_STRING, 0, &text, nullptr},
                                          {nullptr, 0, 0, nullptr, nullptr}};
    ASSERT_NE(Read(""), nullptr);
    ASSERT_EQ(Bind(table), 0) << Log();
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(Logged("[DEBUG]  main: number = (null)")) << Log();
    KVTBaseConfSectionFree(&tree_);  // it records the table, which lives on this stack
}

TEST_F(ConfBind, TableProblems)
{
    int number = 0;
    const KVT_BASE_CONF_PARSER empty[] = {{nullptr, 0, 0, nullptr, nullptr}};
    // 105 is a type number the binder has no conversion for.
    const KVT_BASE_CONF_PARSER unknown[] = {{"x", 105, 0, &number, "1"}, {nullptr, 0, 0, nullptr, nullptr}};
    // With a null base and a null target the row has nowhere to write.
    const KVT_BASE_CONF_PARSER noTarget[] = {{"x", KVT_BASE_CONF_TYPE_INTEGER, 0, nullptr, "1"},
                                             {nullptr, 0, 0, nullptr, nullptr}};
    ASSERT_NE(Read("x = 1\n"), nullptr);
    EXPECT_EQ(Bind(empty), 0);
    EXPECT_EQ(tree_->variables, empty);
    EXPECT_EQ(Bind(unknown), -1);
    EXPECT_TRUE(Logged("[ERROR] type 105 not supported yet")) << Log();
    EXPECT_EQ(Bind(noTarget), -1);
    EXPECT_TRUE(Logged("[ERROR] KVTBaseConfSectionParse(): no target for variable \"x\"")) << Log();
    // A null tree is refused.
    EXPECT_EQ(KVTBaseConfSectionParse(nullptr, nullptr, nullptr, empty), -1);
    KVTBaseConfSectionFree(&tree_);  // it records the table, which lives on this stack
}

TEST_F(ConfBind, Subsections)
{
    int inner = 0;
    char *label = nullptr;
    const KVT_BASE_CONF_PARSER nested[] = {{"inner", KVT_BASE_CONF_TYPE_INTEGER, 0, &inner, "1"},
                                           {"label", KVT_BASE_CONF_TYPE_STRING, 0, &label, "${top}-x"},
                                           {nullptr, 0, 0, nullptr, nullptr}};
    // A subsection row carries its nested table in the target field, with const cast away to fit
    // the field's type.
    const KVT_BASE_CONF_PARSER table[] = {
        {"sub", KVT_BASE_CONF_TYPE_SUBSECTION, 0, const_cast<KVT_BASE_CONF_PARSER *>(nested), nullptr},
        {nullptr, 0, 0, nullptr, nullptr}};
    ASSERT_NE(Read("top = t\n"), nullptr);
    inner = 42;
    ASSERT_EQ(Bind(table), 0);
    // With no section "sub" in the file, the nested rows are not bound, so no defaults are
    // written.
    EXPECT_EQ(inner, 42) << "an absent section leaves the nested targets alone";

    ASSERT_NE(Read("top = t\nsub {\n inner = 0x10\n}\n"), nullptr);
    ASSERT_EQ(Bind(table), 0) << Log();
    EXPECT_EQ(inner, 16);
    // The nested default ${top}-x finds no "top" in the section and falls back to the top level,
    // giving "t-x".
    EXPECT_STREQ(label, "t-x");
    EXPECT_TRUE(Logged("[DEBUG]  sub: inner = 16")) << Log();
    KVTBaseConfSectionFree(&tree_);
    EXPECT_EQ(label, nullptr) << "the nested section's strings go with the tree";

    // A bad value inside the nested section fails the whole binding.
    ASSERT_NE(Read("sub {\n inner = x\n}\n"), nullptr);
    EXPECT_EQ(Bind(table), -1);
    KVTBaseConfSectionFree(&tree_);  // it records the table, which lives on this stack
}

TEST_F(ConfBind, BrokenDefaultReferenceFails)
{
    char *text = nullptr;
    const KVT_BASE_CONF_PARSER table[] = {{"text", KVT_BASE_CONF_TYPE_STRING, 0, &text, "${nowhere}/x"},
                                          {nullptr, 0, 0, nullptr, nullptr}};
    ASSERT_NE(Read("a = 1\n"), nullptr);
    EXPECT_EQ(Bind(table), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(Logged("[ERROR] config: No such entry nowhere for string ${nowhere}/x")) << Log();
    // The reference is never closed with a brace.
    const KVT_BASE_CONF_PARSER unclosed[] = {{"text", KVT_BASE_CONF_TYPE_STRING, 0, &text, "${a"},
                                             {nullptr, 0, 0, nullptr, nullptr}};
    EXPECT_EQ(Bind(unclosed), -1);
    EXPECT_TRUE(Logged("[INFO] ?[0]: Variable expansion missing }")) << Log();
    // "${a}" expands to "1", so the result is 1 + 8191 = 8192 characters, one over the limit.
    const std::string longDefault = "${a}" + std::string(8191, 'x');
    const KVT_BASE_CONF_PARSER tooLong[] = {{"text", KVT_BASE_CONF_TYPE_STRING, 0, &text, longDefault.c_str()},
                                            {nullptr, 0, 0, nullptr, nullptr}};
    EXPECT_EQ(Bind(tooLong), -1);
    EXPECT_TRUE(Logged("[ERROR] ?[0]: Expanded value is longer than 8191 characters")) << Log();
    KVTBaseConfSectionFree(&tree_);  // it records the table, which lives on this stack
}

TEST_F(ConfBind, SecretIntegersAreMaskedToo)
{
    int seed = 0;
    const KVT_BASE_CONF_PARSER table[] = {{"password_seed", KVT_BASE_CONF_TYPE_INTEGER, 0, &seed, nullptr},
                                          {nullptr, 0, 0, nullptr, nullptr}};
    ASSERT_NE(Read("password_seed = 123456\n"), nullptr);
    ASSERT_EQ(Bind(table), 0);
    EXPECT_EQ(seed, 123456);
    EXPECT_TRUE(Logged("[DEBUG]  main: password_seed = ******")) << Log();
    ASSERT_NE(Read("password_seed = 12x\n"), nullptr);
    EXPECT_EQ(Bind(table), -1);
    // "12x" has three characters, so the bad value is shown as three asterisks.
    EXPECT_TRUE(Logged("[ERROR] Bad value \"***\" for integer variable \"password_seed\"")) << Log();
    KVTBaseConfSectionFree(&tree_);  // it records the table, which lives on this stack
}

// Address lookups that could reach a name server run where no packet leaves.
TEST(ConfBindAddress, UnresolvableOrBroadcastIsRefused)
{
    TempDir dir;
    LogToFile log(dir / "test.log", KVT_BASE_ERR_LOG_LEVEL_DEBUG);
    // The lookups run in a child with no network; the child returns 0 only when both texts fail.
    const int status = kvt::test::RunWithoutNetwork([&dir] {
        uint32_t address = 5;
        const KVT_BASE_CONF_PARSER table[] = {{"server", KVT_BASE_CONF_TYPE_IPADDR, 0, &address, nullptr},
                                              {nullptr, 0, 0, nullptr, nullptr}};
        int failures = 0;
        // The ".invalid" top-level name is reserved and never resolves, and the broadcast address
        // is refused with the same message.
        for (const char *text : {"no-such-host.invalid", "255.255.255.255"}) {
            WriteConf(dir / "f.cfg", std::string("server = ") + text + "\n");
            KVT_BASE_CONF_SECTION *tree = KVTBaseConfRead(nullptr, 0, (dir / "f.cfg").c_str(), nullptr, nullptr);
            // A case counts only if the file reads, binding fails, and the sentinel 5 is left
            // unchanged.
            failures += tree != nullptr && KVTBaseConfSectionParse(tree, tree, nullptr, table) == -1 && address == 5;
            KVTBaseConfSectionFree(&tree);
        }
        return failures == 2 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(HasMessage(log.Content(), "[ERROR] Can't find IP address for host no-such-host.invalid"))
        << log.Content();
    EXPECT_TRUE(HasMessage(log.Content(),
                           "[ERROR] Bad value \"no-such-host.invalid\" for address variable \"server\""))
        << log.Content();
    EXPECT_TRUE(HasMessage(log.Content(), "[ERROR] Can't find IP address for host 255.255.255.255"))
        << log.Content();
}

} // namespace
