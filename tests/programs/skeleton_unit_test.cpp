// The skeleton's pieces without servers: statement templates, shell words,
// string literals and the daily clean-up of rotated log files; and the
// program tests' own text counting.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BaseTestSupport.h"
#include "KVTProgram.h"
#include "KVTProgramDatabase.h"
#include "KVTProgramState.h"
#include "program_process.h"

namespace {

using kvt::test::Exists;
using kvt::test::SetAgeInDays;
using kvt::test::TempDir;
using kvt::test::WriteFile;

// Only plain %s counts, and %% stands for a percent sign, so "100%% sure: '%s'" counts 1; any
// other conversion, a flag or precision on %s, a % at the end, or a null template gives -1.
TEST(ProgramTemplate, CountsTextPlaceholdersAndRefusesAnyOtherConversion)
{
    const struct {
        const char *tmpl;
        int count;
    } cases[] = {
        {"update nas set status = '2' where nas_ip_address = '%s'", 1},
        {"'%s', '%s', '%s'", 3},
        {"no placeholder", 0},
        {"100%% sure: '%s'", 1},
        {"%d", -1},
        {"%-10s", -1},
        {"%.3s", -1},
        {"%n", -1},
        {"ends in %", -1},
        {nullptr, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVTProgramCountTextPlaceholders(c.tmpl), c.count) << (c.tmpl != nullptr ? c.tmpl : "(null)");
    }
}

TEST(ProgramTemplate, FillsPlaceholdersInOrderWithoutExpandingValues)
{
    EXPECT_EQ(KVTProgramFormat("a = '%s', b = '%s', 100%%", {"1", "2"}), "a = '1', b = '2', 100%");
    // A value's own % signs are copied as they are, never read as conversions; a null value fills
    // its place with nothing.
    EXPECT_EQ(KVTProgramFormat("[%s]", {"%s%d%n"}), "[%s%d%n]");
    EXPECT_EQ(KVTProgramFormat("[%s]", {nullptr}), "[]");
    // Fewer values than placeholders, or a template counted -1, gives an empty string.
    EXPECT_EQ(KVTProgramFormat("[%s] [%s]", {"only one"}), "");
    EXPECT_EQ(KVTProgramFormat("[%d]", {"1"}), "");
}

TEST(ProgramTemplate, RefusesAFillThatDoesNotFitItsBuffer)
{
    char out[8];
    // Eight bytes hold seven characters and the terminating null, so 7 comes back; "12345678"
    // would need nine, so -1 comes back and the buffer is left empty.
    EXPECT_EQ(KVTProgramFormat(out, sizeof out, "%s", {"1234567"}), 7);
    EXPECT_STREQ(out, "1234567");
    EXPECT_EQ(KVTProgramFormat(out, sizeof out, "%s", {"12345678"}), -1);
    EXPECT_STREQ(out, "");
}

// What the shell makes of a command line: the words printf receives.
std::string ShellWords(const std::string &line)
{
    std::string words;
    // popen runs the line through /bin/sh and the loop reads all its output; if popen fails, the
    // empty result fails the comparison.
    if (FILE *shell = popen(line.c_str(), "r")) {
        char buffer[256];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, shell)) > 0;) {
            words.append(buffer, got);
        }
        pclose(shell);
    }
    return words;
}

TEST(ProgramShell, EveryValueReachesTheCommandAsOneWord)
{
    const char *values[] = {"10.0.0.1", "a b", "x'; touch /tmp/kvt-never; echo '", "$(id)", "`id`", "\\", "'", "",
                            "--help", "; reboot"};
    for (const char *value : values) {
        char line[1024];
        // The value is added as one quoted word after the command, so printf's own %s prints it
        // between brackets only if it arrived as a single, unchanged word.
        ASSERT_GT(KVTProgramShellCommand(line, sizeof line, "printf '[%s]'", {value}), 0) << value;
        EXPECT_EQ(ShellWords(line), std::string("[") + value + "]") << line;
    }
    // The third value would create this file if any part of it ran as a command.
    EXPECT_FALSE(Exists("/tmp/kvt-never"));
}

TEST(ProgramShell, ALineThatDoesNotFitIsNotBuilt)
{
    char line[26];
    // The 14-character command, a space and the 8-character value in single quotes make 25, which
    // fits 26 bytes with the null; one more character needs 27, so -1 comes back and the line is
    // left empty.
    EXPECT_EQ(KVTProgramShellCommand(line, sizeof line, "/bin/ping -c 3", {"10.0.0.1"}), 25);
    EXPECT_STREQ(line, "/bin/ping -c 3 '10.0.0.1'");
    EXPECT_EQ(KVTProgramShellCommand(line, sizeof line, "/bin/ping -c 3", {"10.0.0.10"}), -1);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(KVTProgramShellCommand(line, sizeof line, "/bin/ping", {nullptr}), -1);
}

TEST(ProgramMask, HasOneStarPerCharacter)
{
    EXPECT_EQ(KVTProgramMasked("secret"), "******");
    EXPECT_EQ(KVTProgramMasked(""), "");
    EXPECT_EQ(KVTProgramMasked(nullptr), "");
}

TEST(ProgramSqlLiteral, EscapesForTheDatabaseInUse)
{
    const struct {
        const char *type;
        const char *value;
        const char *literal;
    } cases[] = {
        {"mysql", "a'b\\c", "a\\'b\\\\c"},
        {"mariadb", "a'b\\c\"", "a\\'b\\\\c\\\""},
        {"MySQL", "\\'", "\\\\\\'"},
        {"unixodbc", "a'b\\c", "a''b\\c"},
        {"oracle", "o'neil", "o''neil"},
        {"mysql", nullptr, ""},
    };
    for (const auto &c : cases) {
        KVTSqlInstance inst{};
        snprintf(inst.type, sizeof inst.type, "%s", c.type);
        EXPECT_EQ(KVTProgramSqlLiteral(&inst, c.value), c.literal) << c.type;
    }
}

// The clean-up check runs against the skeleton's state, set here as
// start-up would set it.
class DailyCleanUp : public ::testing::Test {
protected:
    // Start-up state as the clean-up reads it: the daemon config names the log file and keeps 30
    // days, and current_date holds the day already checked.
    void SetUp() override
    {
        file_ = dir_ / "kvtnaschk.log";
        // debug_file points into file_'s storage, so file_ must stay unchanged while the test
        // runs.
        config_.debug_file = file_.data();
        config_.debug_keep_save_days = 30;
        kvt_program_state.daemon = &config_;
        snprintf(kvt_program_state.current_date, sizeof kvt_program_state.current_date, "20260101");
    }
    // Clears the global pointer so no later test reaches config_ after this fixture is gone.
    void TearDown() override { kvt_program_state.daemon = nullptr; }

    std::string Old(const std::string &name)
    {
        WriteFile(dir_ / name, "x");
        // Forty days is past the 30 kept, so such a file is old enough to delete.
        SetAgeInDays(dir_ / name, 40);
        return dir_ / name;
    }

    TempDir dir_;
    std::string file_;
    KVT_PROGRAM_DAEMON_CONFIG config_{};
};

TEST_F(DailyCleanUp, DeletesOldRotatedFilesOnceOnTheFirstCheckOfANewDay)
{
    const std::string current = Old("kvtnaschk.log");
    const std::string rotated = Old("kvtnaschk.log.20250101000000");
    const std::string other = Old("kvtotpmon.log.20250101000000");
    WriteFile(dir_ / "kvtnaschk.log.20261231000000", "recent");

    // A day equal to current_date is no new day: nothing is deleted and 0 comes back.
    EXPECT_EQ(KVTProgramDailyCleanUp("20260101"), 0);
    EXPECT_TRUE(Exists(rotated));

    // On a new day only the old rotated file of this log's name goes; the live log and another
    // program's rotated file stay though just as old, and so does a young rotated file.
    EXPECT_EQ(KVTProgramDailyCleanUp("20260102"), 1);
    EXPECT_FALSE(Exists(rotated));
    EXPECT_TRUE(Exists(current));
    EXPECT_TRUE(Exists(other));
    EXPECT_TRUE(Exists(dir_ / "kvtnaschk.log.20261231000000"));

    const std::string later = Old("kvtnaschk.log.20250202000000");
    // The same day again returns 0 and leaves an old rotated file made since.
    EXPECT_EQ(KVTProgramDailyCleanUp("20260102"), 0);
    EXPECT_TRUE(Exists(later));
}

TEST_F(DailyCleanUp, ALogFileWithoutDirectoryIsNotCleanedUp)
{
    char bare[] = "kvtnaschk.log";
    config_.debug_file = bare;
    // With no directory in the log's name nothing is removed, yet current_date still moves to the
    // new day.
    EXPECT_EQ(KVTProgramDailyCleanUp("20260102"), 0);
    EXPECT_STREQ(kvt_program_state.current_date, "20260102");
}

// The tests count log lines with it: a count that never ends would hang
// the test that asked instead of failing it.
TEST(ProgramTestCount, CountsPartsWithoutOverlapAndRefusesAnEmptyPart)
{
    using kvt::progtest::CountOf;
    struct Case {
        const char *text, *part;
        int count;
    };
    // Matches do not overlap: "aaaa" holds "aa" twice, "aaa" once.
    for (const Case &c : {Case{"abcabc", "abc", 2}, Case{"aaaa", "aa", 2}, Case{"aaa", "aa", 1},
                          Case{"", "a", 0}, Case{"line\nline\n", "\n", 2}}) {
        EXPECT_EQ(CountOf(c.text, c.part), c.count) << c.text << " / " << c.part;
    }
    int count = -1;
    // An empty part reports a nonfatal failure and counts 0; the nonfatal form lets the statement
    // assign to a local variable.
    EXPECT_NONFATAL_FAILURE(count = CountOf("abc", ""), "needs a part of at least one character");
    EXPECT_EQ(count, 0);
}

} // namespace
