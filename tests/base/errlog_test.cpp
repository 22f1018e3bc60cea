// The error log's line: level filter, format, byte filter, destinations,
// directory, rotation, file modes and the unopenable-file message.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <climits>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "BaseTestSupport.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseErrLogInternal.h"

using kvt::test::LogToFile;
using kvt::test::TempDir;

namespace {

// Matches a ctime() stamp: day name, month name, space-padded day, hh:mm:ss and a four-digit year.
// The stamp is 24 characters, which is why the tests compare substr(24).
const char *const kCtime = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

// One row of the level table: the configured threshold, the level passed to the print call, and
// the expected output.
struct LevelCase {
    int threshold;
    int level;
    const char *expected;  // whole line after the time, or null when dropped
};

class ErrLogLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ErrLogLevels, FiltersAndNamesTheLevel)
{
    const LevelCase c = GetParam();
    TempDir dir;
    // The second argument is the threshold; a line is written only when its level passes it.
    LogToFile log(dir / "a.log", c.threshold);
    EXPECT_EQ(KVTBaseErrLogPrint(c.level, "message %d", 7), 0);
    const std::string content = log.Content();
    if (c.expected == nullptr) {
        EXPECT_EQ(content, "");
    } else {
        // A line shorter than its 24-character stamp fails here rather than throwing from substr.
        ASSERT_GE(content.size(), 24u);
        EXPECT_EQ(content.substr(24), c.expected);
    }
}

// Levels 129 and 132 are printed as ERROR and DEBUG, like 1 and 4, and level 0 as ALL. Threshold 4
// drops level 5, but threshold 9 lets it through with no level tag. Threshold -1 drops even level
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrLogLevels,
    ::testing::Values(LevelCase{1, 129, " : [ERROR] message 7\n"}, LevelCase{3, 4, nullptr},
                      LevelCase{1, 0, " : [ALL] message 7\n"}, LevelCase{4, 2, " : [WARNING] message 7\n"},
                      LevelCase{4, 3, " : [INFO] message 7\n"}, LevelCase{4, 4, " : [DEBUG] message 7\n"},
                      LevelCase{4, 132, " : [DEBUG] message 7\n"}, LevelCase{4, 5, nullptr},
                      LevelCase{9, 5, " : message 7\n"}, LevelCase{-1, 0, nullptr}),
    [](const ::testing::TestParamInfo<LevelCase> &info) {
        // Parameter names may hold only letters, digits and underscores, so threshold -1 is
        // spelled "Minus1".
        const int t = info.param.threshold;
        return "threshold" + (t < 0 ? "Minus" + std::to_string(-t) : std::to_string(t)) + "_level" +
               std::to_string(info.param.level);
    });

TEST(ErrLog, FileLineIsCtimeLevelAndMessage)
{
    TempDir dir;
    LogToFile log(dir / "a.log", 1);
    // The clock is read before and after the call, so the stamp must equal one of the two readings
    // even if a second ticks over during the write.
    const long before = std::time(nullptr);
    ASSERT_EQ(KVTBaseErrLogPrint(1, "message"), 0);
    const long after = std::time(nullptr);
    const std::string content = log.Content();
    EXPECT_TRUE(std::regex_match(content, std::regex(std::string("^") + kCtime + " : \\[ERROR\\] message\n$")))
        << content;
    const std::string stamp = content.substr(0, 24);
    EXPECT_TRUE(stamp == kvt::test::CtimeOf(before) || stamp == kvt::test::CtimeOf(after)) << stamp;
}

TEST(ErrLog, EachCallAppendsOneLine)
{
    TempDir dir;
    LogToFile log(dir / "a.log", 4);
    KVTBaseErrLogPrint(1, "one");
    // KVTBaseErrLogDebug formats like printf and writes at DEBUG level.
    KVTBaseErrLogDebug("two %s", "x");
    const std::string content = log.Content();
    EXPECT_TRUE(std::regex_match(
        content, std::regex(std::string("^") + kCtime + " : \\[ERROR\\] one\n" + kCtime + " : \\[DEBUG\\] two x\n$")))
        << content;
}

TEST(ErrLog, FilterMakesOnePrintableLine)
{
    TempDir dir;
    LogToFile log(dir / "a.log", 1);
    // The literal is split so "\x01" is not read as the longer escape "\x01e". Newline and
    // carriage return become spaces. Tab, 0x01, 0x80 and 0xa0 become '?'. 0x7f, 0xa1 and 0xff are
    // kept.
    const std::string message = "a\nb\rc\td\x01" "e\x7f" "f\x80g\xa0h\xa1i\xff" "j";
    KVTBaseErrLogPrint(1, "%s", message.c_str());
    EXPECT_EQ(log.Content().substr(24), " : [ERROR] a b c?d?e\x7f" "f?g?h\xa1i\xff" "j\n");
}

TEST(ErrLog, LongMessageIsCutAt8190Characters)
{
    TempDir dir;
    LogToFile log(dir / "a.log", 1);
    const std::string message(10000, 'x');
    KVTBaseErrLogPrint(1, "%s", message.c_str());
    const std::string content = log.Content();
    // The whole file is 8191 bytes: an 8190-character line, stamp and prefix included, plus the
    // newline.
    ASSERT_EQ(content.size(), 8191u);
    EXPECT_EQ(content.back(), '\n');
    EXPECT_EQ(content.find('\n'), 8190u);
}

// A full file system loses the lines, but says so once on standard error
// (again only after a line got through), and the program goes on.
TEST(ErrLog, LinesLostOnAFullDiskAreReportedOnce)
{
    kvt::test::TempDir dir;
    const std::string good = dir / "a.log";
    ::testing::internal::CaptureStderr();
    {
        // Every write to /dev/full fails with ENOSPC, yet each print call still returns 0.
        LogToFile full("/dev/full", 4);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(KVTBaseErrLogPrint(1, "lost line %d", i), 0);
        }
    }
    {
        LogToFile fine(good, 4);
        KVTBaseErrLogPrint(1, "written");
    }
    {
        LogToFile full("/dev/full", 4);
        KVTBaseErrLogPrint(1, "lost again");
        KVTBaseErrLogPrint(1, "and again");
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string said = "Couldn't write to /dev/full, log lines are lost: " + std::string(strerror(ENOSPC));
    size_t first = err.find(said);
    ASSERT_NE(first, std::string::npos) << err;
    // The notice appears a second time only because the good line to a.log came between the two
    // failing runs.
    size_t second = err.find(said, first + 1);
    ASSERT_NE(second, std::string::npos) << "said again after a good line\n" << err;
    // Two lost lines in the last run still produce a single notice.
    EXPECT_EQ(err.find(said, second + 1), std::string::npos) << "said once each time\n" << err;
    EXPECT_EQ(err.find("lost line"), std::string::npos) << "the lines themselves stay unseen";
    EXPECT_NE(kvt::test::ReadFile(good).find("written"), std::string::npos);
}

TEST(ErrLog, StandardStreamsGetTheMessageAlone)
{
    // The arguments are name, destination, threshold, log file, size limit, watched file system,
    // usage limit, mail command and interval. Standard output gets the filtered message alone,
    // with no stamp or level tag.
    KVTBaseErrLogConfInit("t", KVT_BASE_ERR_LOG_DEST_STDOUT, 4, nullptr, 0, nullptr, 0, nullptr, 0);
    ::testing::internal::CaptureStdout();
    KVTBaseErrLogPrint(1, "to stdout\tx");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to stdout?x\n");
    // The null name and level 0 keep the earlier name and threshold 4, so level 3 still gets
    // through.
    KVTBaseErrLogConfInit(nullptr, KVT_BASE_ERR_LOG_DEST_STDERR, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    ::testing::internal::CaptureStderr();
    KVTBaseErrLogPrint(3, "to stderr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
    KVTBaseErrLogConfFinal();
}

TEST(ErrLog, NullDestinationAndMissingFileName)
{
    EXPECT_EQ(KVTBaseErrLogPrint(1, "nowhere"), 0);  // initial destination: null
    // The files destination with no file name still returns 0 from the print.
    KVTBaseErrLogConfInit("t", KVT_BASE_ERR_LOG_DEST_FILES, 4, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(KVTBaseErrLogPrint(1, "to /dev/null"), 0);
    KVTBaseErrLogConfFinal();
}

TEST(ErrLog, ConfInitChangesOnlyWhatIsGiven)
{
    TempDir dir;
    LogToFile log(dir / "a.log", 3);
    // Destination 4, level 0, null texts and 0 sizes keep the present values.
    KVTBaseErrLogConfInit(nullptr, KVT_BASE_ERR_LOG_DEST_NULL, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    // Threshold 3 from LogToFile is kept, so level 4 is dropped.
    KVTBaseErrLogPrint(4, "dropped");
    KVTBaseErrLogPrint(3, "kept");
    EXPECT_EQ(log.Content().substr(24), " : [INFO] kept\n");
}

TEST(ErrLog, ConfFinalReturnsToTheNullDestination)
{
    TempDir dir;
    {
        // Leaving this scope ends the configuration before anything is printed, so a.log is never
        // created.
        LogToFile log(dir / "a.log", 4);
    }
    KVTBaseErrLogPrint(1, "after final");
    EXPECT_FALSE(kvt::test::Exists(dir / "a.log"));
}

TEST(ErrLog, MakesTheMissingDirectory)
{
    TempDir dir;
    const std::string file = dir / "x/y/z/a.log";
    LogToFile log(file, 1);
    EXPECT_EQ(KVTBaseErrLogPrint(1, "made"), 0);
    // umask can only be read by setting it, so the old mask is put straight back. Made directories
    // are expected to be 0755 under that mask.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(kvt::test::ModeOf(dir / "x/y/z"), 0755u & ~mask);
    EXPECT_NE(log.Content().find("made"), std::string::npos);
    // Removed between lines: the memo of the made directory does not hide that.
    std::filesystem::remove_all(dir / "x");
    ::testing::internal::CaptureStderr();
    // With the directory gone the open fails, so the call returns -1 and reports on standard
    // error.
    EXPECT_EQ(KVTBaseErrLogPrint(1, "again"), -1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Couldn't open"), std::string::npos);
    // Switching to another path and back clears the memo, so the next print makes the directories
    // again.
    KVTBaseErrLogConfInit(nullptr, 4, 0, (dir / "other/a.log").c_str(), 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(KVTBaseErrLogPrint(1, "other"), 0);
    KVTBaseErrLogConfInit(nullptr, 4, 0, file.c_str(), 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(KVTBaseErrLogPrint(1, "remade"), 0);
    EXPECT_TRUE(kvt::test::Exists(file));
}

TEST(ErrLog, DirectoryThatCannotBeMadeLosesTheLine)
{
    TempDir dir;
    kvt::test::WriteFile(dir / "plain", "x");
    // A plain file used as a path component makes the directory impossible to create. The line is
    // lost with -1 and, unlike an unopenable file, nothing is printed on standard error.
    LogToFile log(dir / "plain/sub/a.log", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(KVTBaseErrLogPrint(1, "lost"), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ErrLog, UnopenableFileIsReportedOnStandardError)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "isdir");
    // The report gives the program name, the path and strerror's text, then the lost message in
    // parentheses on an indented second line.
    LogToFile log(dir / "isdir", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(KVTBaseErrLogPrint(1, "the %s", "message"), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kvtbase_test: Couldn't open " + (dir / "isdir") + " for logging: Is a directory\n  (the message)\n");
}

TEST(ErrLog, FilesAreNotWorldWritableEvenUnderUmaskZero)
{
    TempDir dir;
    const int status = kvt::test::RunInChild([&dir] {
        // umask is process-wide, so it is cleared only in the child. The modes must still come out
        // 0644 and 0755.
        umask(0);
        LogToFile log(dir / "new/a.log", 1);
        return KVTBaseErrLogPrint(1, "x") == 0 ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(kvt::test::ModeOf(dir / "new/a.log"), 0644u);
    EXPECT_EQ(kvt::test::ModeOf(dir / "new"), 0755u);
}

// Collects the directory entries named base followed by a dot, that is, the rotated copies.
std::vector<std::string> RotatedFiles(const TempDir &dir, const std::string &base)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(base + ".", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

struct RotationCase {
    int sizeMb;
    long long fileBytes;
    bool rotates;
};

class ErrLogRotation : public ::testing::TestWithParam<RotationCase> {};

// Sizes compare as 64-bit numbers: limits and files of 2 GiB and more rotate
// at the right size (sparse files keep this cheap).
TEST_P(ErrLogRotation, MovesAFullFileAside)
{
    const RotationCase c = GetParam();
    TempDir dir;
    const std::string file = dir / "a.log";
    kvt::test::WriteFile(file, "");
    // truncate extends the empty file to the wanted size as a sparse file, without writing the
    // bytes.
    ASSERT_EQ(truncate(file.c_str(), c.fileBytes), 0);
    // The third argument is the size limit in megabytes.
    LogToFile log(file, 1, c.sizeMb);
    ASSERT_EQ(KVTBaseErrLogPrint(1, "next"), 0);
    const auto rotated = RotatedFiles(dir, "a.log");
    if (!c.rotates) {
        EXPECT_TRUE(rotated.empty());
        // With no rotation the file grows by the 24-byte stamp plus the 16 bytes of " : [ERROR]
        // next\n".
        EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(file)), c.fileBytes + 24 + 16);
        return;
    }
    ASSERT_EQ(rotated.size(), 1u);
    // The rotated copy gets a 14-digit suffix, and the new line starts a fresh file.
    EXPECT_TRUE(std::regex_match(rotated[0], std::regex("a\\.log\\.[0-9]{14}"))) << rotated[0];
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(dir / rotated[0])), c.fileBytes);
    EXPECT_EQ(log.Content().substr(24), " : [ERROR] next\n");
}

// Exactly 10 MiB (10485760 bytes) rotates and one byte less does not. 3000 MB and 5 GiB are beyond
// 32-bit byte counts.
INSTANTIATE_TEST_SUITE_P(Table, ErrLogRotation,
                         ::testing::Values(RotationCase{10, 10485760LL, true}, RotationCase{10, 10485759LL, false},
                                           RotationCase{3000, 100LL, false},
                                           RotationCase{3000, 3000LL * 1048576, true},
                                           RotationCase{1, 5LL * 1024 * 1048576, true}),
                         [](const ::testing::TestParamInfo<RotationCase> &info) {
                             return std::to_string(info.param.sizeMb) + "MB_file" +
                                    std::to_string(info.param.fileBytes);
                         });

struct SyslogLine {
    int priority;
    std::string message;
};
// Filled by CaptureSyslog and cleared before each case, so each print must add exactly one entry.
std::vector<SyslogLine> syslogLines;

// Stands in for syslog through SetSyslogSink and records each priority and message.
void CaptureSyslog(int priority, const char *message)
{
    syslogLines.push_back({priority, message});
}

struct PriorityCase {
    int level;
    int priority;
};

TEST(ErrLog, SyslogGetsTheMessageWithAPriorityByLevel)
{
    // Levels 0 and 128 reach syslog as those numbers. 129 and 130 map to the same priorities as 1
    // and 2.
    const PriorityCase cases[] = {{0, 0},           {128, 128},       {129, LOG_ERR}, {1, LOG_ERR},
                                  {2, LOG_WARNING}, {130, LOG_WARNING}, {3, LOG_INFO}, {4, LOG_DEBUG}};
    kvt::base::errlog::SetSyslogSink(CaptureSyslog);
    KVTBaseErrLogConfInit("t", KVT_BASE_ERR_LOG_DEST_SYSLOG, 4, nullptr, 0, nullptr, 0, nullptr, 0);
    for (const PriorityCase &c : cases) {
        syslogLines.clear();
        EXPECT_EQ(KVTBaseErrLogPrint(c.level, "line\n%d", c.level), 0);
        ASSERT_EQ(syslogLines.size(), 1u);
        EXPECT_EQ(syslogLines[0].priority, c.priority) << "level " << c.level;
        // The message reaches syslog without stamp or level tag, with its newline turned into a
        // space.
        EXPECT_EQ(syslogLines[0].message, "line " + std::to_string(c.level));
    }
    syslogLines.clear();
    KVTBaseErrLogPrint(5, "filtered");
    EXPECT_TRUE(syslogLines.empty());
    KVTBaseErrLogConfFinal();
    // Clears the test sink once the configuration has ended.
    kvt::base::errlog::SetSyslogSink(nullptr);
}

TEST(ErrLogDeathTest, AssertFailLogsAndAborts)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            KVTBaseErrLogConfInit("t", KVT_BASE_ERR_LOG_DEST_STDERR, 1, nullptr, 0, nullptr, 0, nullptr, 0);
            KVTBaseErrLogAssertFail("KVTBaseConfParse", 42);
        },
        "Assertion failed in KVTBaseConfParse, line 42");
}

} // namespace

namespace {

// The watch-dog listener logs from its own thread: lines of two threads stay
// whole and none is lost.
TEST(ErrLog, TwoThreadsWriteWholeLines)
{
    TempDir dir;
    // The directory x does not exist yet, so the first lines of both threads also race to create
    // it.
    LogToFile log(dir / "x/a.log", 1);
    constexpr int kLines = 500;
    auto writer = [](const char *who) {
        for (int i = 0; i < kLines; ++i) {
            KVTBaseErrLogPrint(1, "%s line %d", who, i);
        }
    };
    std::thread a(writer, "first");
    std::thread b(writer, "second");
    a.join();
    b.join();
    const std::string content = log.Content();
    std::istringstream lines(content);
    std::string line;
    int count = 0;
    // Each line must match whole. Text from the two threads spliced into one line would fail this
    // pattern.
    const std::regex whole(std::string("^") + kCtime + " : \\[ERROR\\] (first|second) line [0-9]+$");
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++count;
    }
    // 1000 lines in all: none may be lost.
    EXPECT_EQ(count, 2 * kLines);
}

TEST(ErrLog, ConfInitKeepsItsOwnCopies)
{
    TempDir dir;
    std::string file = dir / "copy.log";
    KVTBaseErrLogConfInit("t", KVT_BASE_ERR_LOG_DEST_FILES, 1, file.c_str(), 0, nullptr, 0, nullptr, 0);
    // Overwriting the caller's string after ConfInit must not change where lines go.
    file.assign(file.size(), 'x');
    KVTBaseErrLogPrint(1, "copied");
    KVTBaseErrLogConfFinal();
    EXPECT_NE(kvt::test::ReadFile(dir / "copy.log").find("copied"), std::string::npos);
}

} // namespace
