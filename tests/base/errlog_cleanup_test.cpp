// Deleting old log files through /bin/find. Each test runs in a forked child:
// the clean-up starts and waits for processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "KVTBaseErrLog.h"

using kvt::test::Exists;
using kvt::test::TempDir;

namespace {

// An empty string and a null directory must each return 0 and log only the "Log directory is NULL"
// debug line. The second check shows that no /bin/find command was logged.
TEST(ErrLogCleanUp, EmptyDirectoryOnlyLogs)
{
    TempDir dir;
    const int status = kvt::test::RunInChild([&dir] {
        // Threshold 4 lets debug lines into a.log. The log file sits beside the cleaned directory,
        // not inside it, so the clean-up never touches it.
        kvt::test::LogToFile log(dir / "a.log", 4);
        const int a = KVTBaseErrLogCleanUp("", "x.*", 1);
        const int b = KVTBaseErrLogCleanUp(nullptr, "x.*", 1);
        return a == 0 && b == 0 ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    const std::string log = kvt::test::ReadFile(dir / "a.log");
    EXPECT_NE(log.find(" : [DEBUG] KVTTrancDelLogFile() : Log directory is NULL\n"), std::string::npos);
    EXPECT_EQ(log.find("/bin/find"), std::string::npos);
}

// Only old entries matching the pattern go, in exactly the directory named,
// however odd its name.
TEST(ErrLogCleanUp, DeletesOldMatchingFiles)
{
    TempDir dir;
    // The name holds spaces, single quotes and $(x). Any shell splitting or substitution would
    // send find to the wrong place, and the kept-or-gone checks would fail.
    const std::string logs = dir / "log dir 'q' $(x)";
    std::filesystem::create_directory(logs);
    // Ages are in days against a limit of 7, so 8 and 10 days go and 6 days stays. "kvt.log"
    // itself does not match "kvt.log.*", and "kvt.log.new" is too new.
    const struct {
        const char *name;
        int age;
        bool kept;
    } files[] = {
        {"kvt.log.20200101", 10, false}, {"kvt.log.new", 0, true}, {"kvt.log", 10, true},
        {"other.txt", 10, true},         {"kvt.log.8days", 8, false}, {"kvt.log.6days", 6, true},
    };
    for (const auto &f : files) {
        kvt::test::WriteFile(logs + "/" + f.name, "x");
        kvt::test::SetAgeInDays(logs + "/" + f.name, f.age);
    }
    const int status = kvt::test::RunInChild([&] {
        kvt::test::LogToFile log(dir / "a.log", 4);
        const int result = KVTBaseErrLogCleanUp(logs.c_str(), "kvt.log.*", 7);
        // The result is a wait status from the find process, so it is decoded with WIFEXITED and
        // WEXITSTATUS.
        return WIFEXITED(result) && WEXITSTATUS(result) == 0 ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    for (const auto &f : files) {
        EXPECT_EQ(Exists(logs + "/" + f.name), f.kept) << f.name;
    }
    const std::string log = kvt::test::ReadFile(dir / "a.log");
    EXPECT_NE(log.find(" : [DEBUG] KVTTrancDelLogFile() : Delete log directory[" + logs + "]\n"), std::string::npos);
    // The logged command is the arguments joined by single spaces, unquoted, so the directory name
    // appears exactly as given.
    EXPECT_NE(log.find(" : [WARNING] [/bin/find " + logs + " -name kvt.log.* -mtime +7 -exec /bin/rm -f {} ;]\n"),
              std::string::npos)
        << log;
}

// A directory named like one of find's actions is searched as a directory,
// never read as "-delete".
TEST(ErrLogCleanUp, DirectoryNameIsNeverAnOption)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "-delete");
    kvt::test::WriteFile(dir / "-delete/a.old", "x");
    kvt::test::WriteFile(dir / "keep.txt", "x");
    kvt::test::SetAgeInDays(dir / "-delete/a.old", 3);
    // keep.txt is as old as a.old, so only how the directory argument is read decides which of
    // them goes.
    kvt::test::SetAgeInDays(dir / "keep.txt", 3);
    const int status = kvt::test::RunInChild([&dir] {
        // The relative name "-delete" only resolves after the chdir. Return 2 tells a failed chdir
        // apart from a failed clean-up.
        if (chdir(dir.Path().c_str()) != 0) {
            return 2;
        }
        const int result = KVTBaseErrLogCleanUp("-delete", "*.old", 1);
        return WIFEXITED(result) && WEXITSTATUS(result) == 0 ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(Exists(dir / "-delete/a.old"));
    EXPECT_TRUE(Exists(dir / "keep.txt"));
    // Only the matching entry inside the directory goes; the directory itself stays.
    EXPECT_TRUE(Exists(dir / "-delete"));
}

TEST(ErrLogCleanUp, MissingDirectoryGivesFindsStatus)
{
    TempDir dir;
    const int status = kvt::test::RunInChild([&dir] {
        // find exits with status 1 for a missing start directory, and the clean-up hands that
        // status back. 99 marks a child that did not exit normally.
        const int result = KVTBaseErrLogCleanUp((dir / "missing").c_str(), "*", 1);
        return WIFEXITED(result) ? WEXITSTATUS(result) : 99;
    });
    EXPECT_EQ(status, 1);
}

} // namespace
