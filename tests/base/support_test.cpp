// The operations the error log stands on: name tables, the time as text,
// making directories, moving files, file-system usage and the mail command.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

#include "BaseTestSupport.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseDirectory.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseFile.h"
#include "KVTBaseMisc.h"
#include "KVTBaseMiscInternal.h"
#include "KVTBaseTime.h"

using kvt::test::Exists;
using kvt::test::TempDir;

namespace {

// Rows are searched in order up to the row whose name is null, whose value 9 never matches; 1 and
// 0 each sit on two rows so the tests can show which row wins.
const KVT_BASE_CONF_NAME_NUMBER kTable[] = {
    {"yes", 1}, {"On", 1}, {"no", 0}, {"Off", 0}, {nullptr, 9},
};

TEST(ConfNameTable, Str2IntIgnoresCase)
{
    // Matching ignores case, so "YES" finds the "yes" row; an unknown name, a null name or a null
    // table each give back the caller's default, -1 here.
    EXPECT_EQ(KVTBaseConfStr2Int(kTable, "YES", -1), 1);
    EXPECT_EQ(KVTBaseConfStr2Int(kTable, "on", -1), 1);
    EXPECT_EQ(KVTBaseConfStr2Int(kTable, "oFF", -1), 0);
    EXPECT_EQ(KVTBaseConfStr2Int(kTable, "maybe", -1), -1);
    EXPECT_EQ(KVTBaseConfStr2Int(kTable, nullptr, -1), -1);
    EXPECT_EQ(KVTBaseConfStr2Int(nullptr, "yes", -1), -1);
}

TEST(ConfNameTable, Int2StrGivesTheFirstRow)
{
    // The search stops at the first row holding the value, so 1 yields "yes" and never "On".
    EXPECT_STREQ(KVTBaseConfInt2Str(kTable, 1, "?"), "yes");
    EXPECT_STREQ(KVTBaseConfInt2Str(kTable, 0, "?"), "no");
    EXPECT_STREQ(KVTBaseConfInt2Str(kTable, 9, "?"), "?");  // the end row is no row
    EXPECT_STREQ(KVTBaseConfInt2Str(nullptr, 1, "?"), "?");
}

TEST(TimeText, FormatsTheCurrentLocalTime)
{
    kvt::test::PinTimeZone();
    char out[32];
    // Reading the clock before and after the call brackets it, so the output must equal the text
    // of one of the two seconds even if a second boundary falls during the call.
    const time_t before = time(nullptr);
    // The return value is the length written without the terminating NUL: 14 digits for year,
    // month, day, hour, minute and second.
    ASSERT_EQ(KVTBaseTimeGetCurTimeFmt(out, sizeof out, "%Y%m%d%H%M%S"), 14);
    const time_t after = time(nullptr);
    char expect[2][32];
    struct tm tm {};
    strftime(expect[0], sizeof expect[0], "%Y%m%d%H%M%S", localtime_r(&before, &tm));
    strftime(expect[1], sizeof expect[1], "%Y%m%d%H%M%S", localtime_r(&after, &tm));
    EXPECT_TRUE(strcmp(out, expect[0]) == 0 || strcmp(out, expect[1]) == 0) << out;
    // The three-letter zone abbreviation depends on the zone that PinTimeZone set above.
    EXPECT_EQ(KVTBaseTimeGetCurTimeFmt(out, sizeof out, "%Z"), 3);
    EXPECT_STREQ(out, "KST");
}

TEST(TimeText, NeverWritesPastTheSize)
{
    char out[16];
    memset(out, 'Z', sizeof out);
    // Fourteen digits plus the NUL need 15 bytes, more than the 8 allowed, so the call returns 0
    // and leaves an empty string; bytes from index 8 on must keep the 'Z' fill, showing nothing
    // was written past the given size.
    EXPECT_EQ(KVTBaseTimeGetCurTimeFmt(out, 8, "%Y%m%d%H%M%S"), 0);
    EXPECT_EQ(out[0], '\0');
    for (size_t i = 8; i < sizeof out; ++i) {
        EXPECT_EQ(out[i], 'Z');
    }
    // Eight digits plus the NUL fit a size of 9 exactly.
    EXPECT_EQ(KVTBaseTimeGetCurTimeFmt(out, 9, "%Y%m%d"), 8);
    EXPECT_EQ(KVTBaseTimeGetCurTimeFmt(out, 0, "%Y"), 0);
}

TEST(DirectoryMake, MakesTheMissingParents)
{
    TempDir dir;
    // The umask is cleared in a forked child so that 0750 reaches every level unchanged while the
    // test process keeps its own umask.
    const int status = kvt::test::RunInChild([&dir] {
        umask(0);
        return KVTBaseDirectoryMake((dir / "a/b/c").c_str(), 0750) == 0 ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    // Each missing parent gets the same mode as the last component.
    for (const char *sub : {"a", "a/b", "a/b/c"}) {
        EXPECT_EQ(kvt::test::ModeOf(dir / sub), 0750u) << sub;
    }
}

TEST(DirectoryMake, Results)
{
    TempDir dir;
    kvt::test::WriteFile(dir / "file", "x");
    // An existing directory counts as success, while an existing file, or any path under a file,
    // is an error.
    EXPECT_EQ(KVTBaseDirectoryMake(dir.Path().c_str(), 0755), 0);
    EXPECT_EQ(KVTBaseDirectoryMake((dir / "file").c_str(), 0755), -1);
    EXPECT_EQ(KVTBaseDirectoryMake((dir / "file/sub").c_str(), 0755), -1);
    // A trailing slash still makes the directory.
    EXPECT_EQ(KVTBaseDirectoryMake((dir / "slash/").c_str(), 0755), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "slash"));
    EXPECT_EQ(KVTBaseDirectoryMake(nullptr, 0755), -1);
    // A path too long for the walk's buffer.
    EXPECT_EQ(KVTBaseDirectoryMake((dir / std::string(1100, 'x') + "/y").c_str(), 0755), -1);
}

TEST(DirectoryMake, RelativeNameWithoutSlashIsNotMade)
{
    TempDir dir;
    const int status = kvt::test::RunInChild([&dir] {
        if (chdir(dir.Path().c_str()) != 0) {
            return 2;
        }
        // The call reports success for a bare relative name yet makes nothing; chdir runs in a
        // child so the test process keeps its working directory.
        return KVTBaseDirectoryMake("plain", 0755) == 0 && !Exists("plain") ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(FileMove, MovesAndNeverReplaces)
{
    TempDir dir;
    kvt::test::WriteFile(dir / "a", "A");
    kvt::test::WriteFile(dir / "b", "B");
    // When the target exists the move fails and both files keep their contents.
    EXPECT_EQ(KVTBaseFileMove((dir / "a").c_str(), (dir / "b").c_str()), -1);
    EXPECT_EQ(kvt::test::ReadFile(dir / "a"), "A");
    EXPECT_EQ(kvt::test::ReadFile(dir / "b"), "B");
    EXPECT_EQ(KVTBaseFileMove((dir / "a").c_str(), (dir / "c").c_str()), 0);
    EXPECT_FALSE(Exists(dir / "a"));
    EXPECT_EQ(kvt::test::ReadFile(dir / "c"), "A");
    // A missing source is an error.
    EXPECT_EQ(KVTBaseFileMove((dir / "missing").c_str(), (dir / "d").c_str()), -1);
}

// Block counts given to the usage calculation and the percentage expected back.
struct UsageCase {
    uint64_t blocks;
    uint64_t freeBlocks;
    uint64_t available;
    int percent;
};

TEST(FileSystemUsage, PercentFromBlockCounts)
{
    // The cases fit used = blocks - freeBlocks over used + available, rounded to nearest with
    // halves up: {200,100,90} is 100 of 190, 52.6, so 53; {100,60,50} is 40 of 90, 44.4, so 44;
    // {1000,995,995} is 5 of 1000, 0.5, so 1. Zero blocks give -1, nothing used and nothing
    // available gives 0, and the UINT64_MAX/2 case must come out at 100 without overflowing.
    const UsageCase cases[] = {
        {100, 50, 50, 50},   {100, 0, 0, 100},     {0, 0, 0, -1},     {10, 10, 0, 0},
        {1000, 995, 995, 1}, {1000, 996, 996, 0},  {200, 100, 90, 53}, {100, 60, 50, 44},
        {UINT64_MAX / 2, 0, 0, 100},
    };
    for (const UsageCase &c : cases) {
        EXPECT_EQ(kvt::base::UsagePercent(c.blocks, c.freeBlocks, c.available), c.percent)
            << c.blocks << "/" << c.freeBlocks << "/" << c.available;
    }
}

TEST(FileSystemUsage, RealFileSystemAndFailure)
{
    TempDir dir;
    const int usage = KVTBaseMiscUsageForFileSystem(dir.Path().c_str());
    EXPECT_GE(usage, 0);
    EXPECT_LE(usage, 100);
    // At log level 1 the failed statfs is still written; the check skips the first 24 characters
    // of the line and compares the rest exactly.
    kvt::test::LogToFile log(dir / "a.log", 1);
    EXPECT_EQ(KVTBaseMiscUsageForFileSystem("/nonexistent/kvt"), -1);
    EXPECT_EQ(log.Content().substr(24), " : [ERROR] Failed statfs : /nonexistent/kvt\n");
}

// The mail command runs in a forked child: it changes the mail file and runs
// the shell.
class SendEmail : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script records its argument count and first two arguments, copies its second
        // argument, the mail file, to body, and exits with 3, so a result of 3 shows the command
        // ran and its wait status came back.
        kvt::test::WriteFile(dir_ / "mail.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + (dir_ / "args") +
                                                   "'\ncp \"$2\" '" + (dir_ / "body") + "'\nexit 3\n");
        chmod((dir_ / "mail.sh").c_str(), 0755);
    }

    int Send(const std::string &command, const std::string &subject, const std::string &text,
             const std::string &mailFile)
    {
        // The child keeps the mail file path and the log setup out of the test process; -1 from
        // the call maps to 200 and a status that is not a normal exit to 201, so each differs from
        // the script's 3.
        return kvt::test::RunInChild([&] {
            kvt::base::SetMailFilePath(mailFile.c_str());
            // Log level 4 lets the DEBUG line with the command through.
            kvt::test::LogToFile log(dir_ / "a.log", 4);
            const int status = KVTBaseMiscSendEmail(command.c_str(), subject.c_str(), text.c_str());
            return status == -1 ? 200 : WIFEXITED(status) ? WEXITSTATUS(status) : 201;
        });
    }

    TempDir dir_;
};

TEST_F(SendEmail, WritesTheFileAndRunsTheCommand)
{
    // The text holds shell metacharacters and non-ASCII bytes, all of which must reach the file
    // byte for byte.
    const std::string text = "Over max filesystem size[/ use 99%]\nline 'a' $(b) `c`\n\x01\xff";
    const std::string subject = "disk; touch '" + (dir_ / "pwned") + "'";
    ASSERT_EQ(Send(dir_ / "mail.sh", subject, text, dir_ / "mail.txt"), 3);
    EXPECT_EQ(kvt::test::ReadFile(dir_ / "mail.txt"), text);
    EXPECT_EQ(kvt::test::ReadFile(dir_ / "body"), text);
    // The subject reaches the command as one word and runs nothing.
    EXPECT_EQ(kvt::test::ReadFile(dir_ / "args"), "2\n" + subject + "\n" + (dir_ / "mail.txt") + "\n");
    EXPECT_FALSE(Exists(dir_ / "pwned"));
    // The mail file must not be writable by others.
    EXPECT_EQ(kvt::test::ModeOf(dir_ / "mail.txt") & 0002u, 0u);
    const std::string log = kvt::test::ReadFile(dir_ / "a.log");
    // The logged command shows the subject in single quotes, with its own quote written as '\''.
    EXPECT_NE(log.find(" : [DEBUG] Send mail; " + (dir_ / "mail.sh") + " 'disk; touch '\\''"), std::string::npos)
        << log;
}

TEST_F(SendEmail, ReplacesTheWholeMailFile)
{
    // A longer old file checks that the new text replaces it whole rather than overwriting only
    // its start.
    kvt::test::WriteFile(dir_ / "mail.txt", std::string(1000, 'o'));
    ASSERT_EQ(Send(dir_ / "mail.sh", "restart", "AAAD server will be restart by AAAMON", dir_ / "mail.txt"), 3);
    EXPECT_EQ(kvt::test::ReadFile(dir_ / "mail.txt"), "AAAD server will be restart by AAAMON");
    EXPECT_EQ(kvt::test::ReadFile(dir_ / "args"), "2\nrestart\n" + (dir_ / "mail.txt") + "\n");
}

TEST_F(SendEmail, UnwritableMailFileRunsNothing)
{
    ::testing::internal::CaptureStderr();
    // The message on standard error starts with the text itself, and no args file appears, so the
    // command never ran.
    EXPECT_EQ(Send(dir_ / "mail.sh", "disk", "the text", dir_ / "missing/mail.txt"), 200);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "the text: No such file or directory\n");
    EXPECT_FALSE(Exists(dir_ / "args"));
}

TEST_F(SendEmail, CommandLineThatDoesNotFitIsNeverRun)
{
    // The 2000-character argument makes the command line too long, so the call gives -1, nothing
    // runs and the log names the reason.
    const std::string command = dir_ / "mail.sh" + " " + std::string(2000, 'x');
    EXPECT_EQ(Send(command, "disk", "t", dir_ / "mail.txt"), 200);
    EXPECT_FALSE(Exists(dir_ / "args"));
    EXPECT_NE(kvt::test::ReadFile(dir_ / "a.log").find("Mail command line too long"), std::string::npos);
}

} // namespace
