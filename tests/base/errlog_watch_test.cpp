// The error log's disk watch: mail at the usage limit, the interval between
// checks, and no recursion through the watch's own log lines. Each test runs
// in a forked child, since the watch counter lives for the process.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

#include "BaseTestSupport.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseMiscInternal.h"

using kvt::test::TempDir;

namespace {

const char *const kCtime = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A scratch log, a mail file and a mail command that records its arguments
// ("<subject>|<mail file>" per run) and the mail file's content.
class ErrLogWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvt::test::WriteFile(dir_ / "mail.sh", "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> '" + Record() +
                                                   "'\ncat \"$2\" >> '" + Bodies() + "'\n");
        chmod((dir_ / "mail.sh").c_str(), 0755);
    }

    // Runs lines in a child whose log watches filesystem with the limit and interval.
    int Run(const std::string &filesystem, int limit, int interval, int threshold, int lines)
    {
        return kvt::test::RunInChild([&] {
            kvt::test::PinTimeZone();
            kvt::base::SetMailFilePath(MailFile().c_str());
            KVTBaseErrLogConfInit("t", KVT_BASE_ERR_LOG_DEST_FILES, threshold, Log().c_str(), 0, filesystem.c_str(),
                                  limit, (dir_ / "mail.sh").c_str(), interval);
            for (int i = 1; i <= lines; ++i) {
                if (KVTBaseErrLogPrint(1, "line %d", i) != 0) {
                    return 1;
                }
            }
            return 0;
        });
    }

    std::string Log() const { return dir_ / "a.log"; }
    std::string MailFile() const { return dir_ / "mail.txt"; }
    std::string Record() const { return dir_ / "record"; }
    std::string Bodies() const { return dir_ / "bodies"; }

    TempDir dir_;
};

// A limit of 0 mails on every check; the mail command's own debug line is
// written without a second check (no recursion), and the next line follows
// the ')' of the mail notice.
TEST_F(ErrLogWatch, MailsAtTheLimitWithoutRecursion)
{
    ASSERT_EQ(Run(dir_.Path(), 0, 0, 4, 2), 0);
    const std::string record = kvt::test::ReadFile(Record());
    EXPECT_EQ(record, "disk|" + MailFile() + "\ndisk|" + MailFile() + "\n");

    const std::string log = kvt::test::ReadFile(Log());
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string("^") + kCtime + " : \\[ERROR\\] line 1\n"))) << log;
    EXPECT_EQ(Count(log, "Send mail; " + dir_ / "mail.sh" + " 'disk' '" + MailFile() + "' \n"), 2) << log;
    EXPECT_EQ(Count(log, "KVTBaseErrLogValist: Send Mail(Over max filesystem size[" + dir_.Path() + " use "), 2);
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string("\\)") + kCtime + " : \\[ERROR\\] line 2\n"))) << log;
    EXPECT_EQ(log.back(), ')');

    const std::string bodies = kvt::test::ReadFile(Bodies());
    EXPECT_EQ(bodies.rfind("Over max filesystem size[" + dir_.Path() + " use ", 0), 0u) << bodies;
    EXPECT_TRUE(std::regex_search(bodies, std::regex(std::string("%\\]\n") + kCtime + " : \\[ERROR\\] line 1\n")));
}

// After a mail, interval lines pass without a check: with interval 3, lines
// 1, 4 and 7 mail.
TEST_F(ErrLogWatch, IntervalSpacesTheChecks)
{
    ASSERT_EQ(Run(dir_.Path(), 0, 3, 3, 7), 0);
    EXPECT_EQ(Count(kvt::test::ReadFile(Record()), "disk|"), 3);
}

TEST_F(ErrLogWatch, BelowTheLimitNoMail)
{
    ASSERT_EQ(Run(dir_.Path(), 101, 0, 4, 3), 0);
    EXPECT_FALSE(kvt::test::Exists(Record()));
    EXPECT_EQ(Count(kvt::test::ReadFile(Log()), "\n"), 3);
}

// An unreadable file system logs its failure once per line and never
// recurses through that line; usage -1 is below any limit.
TEST_F(ErrLogWatch, FailedCheckIsLoggedOnceWithoutMail)
{
    ASSERT_EQ(Run("/nonexistent/kvt", 0, 0, 1, 2), 0);
    EXPECT_FALSE(kvt::test::Exists(Record()));
    const std::string log = kvt::test::ReadFile(Log());
    EXPECT_EQ(Count(log, "\n"), 4) << log;
    EXPECT_EQ(Count(log, " : [ERROR] Failed statfs : /nonexistent/kvt\n"), 2) << log;
}

} // namespace
