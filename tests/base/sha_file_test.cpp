// Whole-file digests: the text sha1sum and sha256sum give, files beyond 4 GiB,
// the buffer size limits, and every failure with its log line and the state
// of the buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "KVTBaseSha.h"
#include "TrackedMemory.h"

using kvt::test::LogToFile;
using kvt::test::TempDir;
using kvt::test::WriteFile;

namespace {

using FileDigest = int (*)(char *, int, const char *);

struct Kind {
    const char *name;
    FileDigest digest;
    const char *tool;
    // 41 is a 40-digit SHA-1 hex text plus its terminating NUL, and 65 is 64 SHA-256 digits plus
    // the NUL.
    int textSize;  // the smallest buffer taken
};

const Kind kKinds[] = {
    {"KVTBaseCheckFileSha1", KVTBaseCheckFileSha1, "sha1sum", 41},
    {"KVTBaseCheckFileSha256", KVTBaseCheckFileSha256, "sha256sum", 65},
};

std::string ToolDigest(const char *tool, const std::string &path)
{
    // The path is wrapped in single quotes for the shell that popen runs.
    const std::string command = std::string(tool) + " '" + path + "'";
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return "";
    }
    char line[256] = {};
    const bool read = fgets(line, sizeof line, p) != nullptr;
    // A non-zero status means the tool failed, and then its line would not be a digest.
    EXPECT_EQ(pclose(p), 0) << command;
    const std::string text = read ? line : "";
    // The tool prints the digest, then a space and the file name; only the part before the space
    // is kept.
    return text.substr(0, text.find(' '));
}

TEST(CheckFile, DigestsMatchTheCoreutilsTools)
{
    TempDir dir;
    std::mt19937 rng(4);
    const kvt::test::TrackedUse before = kvt::test::Tracked();
    // Sizes around 55, 56, 63, 64 and 65 cross the points where SHA padding needs an extra block.
    for (size_t size : {0, 1, 55, 56, 63, 64, 65, 1000, 100000}) {
        std::string content(size, '\0');
        for (auto &c : content) {
            c = static_cast<char>(rng());
        }
        const std::string path = dir / ("f" + std::to_string(size));
        WriteFile(path, content);
        for (const Kind &k : kKinds) {
            // The buffer starts as 'x' characters so that the NUL check below shows a terminator
            // was written at the last byte.
            std::string text(static_cast<size_t>(k.textSize), 'x');
            ASSERT_EQ(k.digest(text.data(), k.textSize, path.c_str()), 0) << k.name << " " << size;
            EXPECT_EQ(text.c_str(), ToolDigest(k.tool, path)) << k.name << " " << size;
            EXPECT_EQ(text.back(), '\0');
        }
    }
    // Memory is compared after all files, so a block kept by any digest call shows here.
    EXPECT_EQ(kvt::test::Tracked(), before) << "the file buffer is given back";
}

TEST(CheckFile, EmptyFileGivesTheEmptyMessageDigest)
{
    TempDir dir;
    WriteFile(dir / "empty", "");
    char text[65];
    ASSERT_EQ(KVTBaseCheckFileSha1(text, sizeof text, (dir / "empty").c_str()), 0);
    EXPECT_STREQ(text, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    ASSERT_EQ(KVTBaseCheckFileSha256(text, sizeof text, (dir / "empty").c_str()), 0);
    EXPECT_STREQ(text, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(CheckFile, RefusedArgumentsLeaveTheBufferUntouched)
{
    TempDir dir;
    WriteFile(dir / "f", "abc");
    const std::string path = dir / "f";
    for (const Kind &k : kKinds) {
        LogToFile log(dir / (std::string(k.name) + ".log"), 4);
        std::string text(100, 'x');
        // A buffer one byte short of textSize is refused before anything is written.
        EXPECT_EQ(k.digest(text.data(), k.textSize - 1, path.c_str()), -1) << k.name;
        EXPECT_EQ(text, std::string(100, 'x')) << "not a byte written";
        EXPECT_EQ(k.digest(nullptr, 100, path.c_str()), -1);
        EXPECT_EQ(k.digest(text.data(), 100, nullptr), -1);
        EXPECT_EQ(k.digest(text.data(), -1, path.c_str()), -1);
        EXPECT_EQ(text, std::string(100, 'x'));
        const std::string lines = log.Content();
        const std::string line = std::string(k.name) + "(): Invalid Argument";
        size_t count = 0;
        // Each search resumes past the previous match, so the count is of separate log lines.
        for (size_t at = lines.find(line); at != std::string::npos; at = lines.find(line, at + line.size())) {
            ++count;
        }
        // Each of the four refused calls writes one Invalid Argument line.
        EXPECT_EQ(count, 4u) << lines;
        EXPECT_NE(lines.find(": [ERROR] "), std::string::npos) << lines;
    }
}

// A socket can be stat'ed but not opened, even by root.
void MakeSocket(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict bound leaves a byte of the zeroed sun_path as the terminator that copy does not
    // write.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Closing the descriptor leaves the socket file in place for stat to find.
    close(fd);
}

TEST(CheckFile, FailuresZeroTheBufferAndSayWhy)
{
    TempDir dir;
    MakeSocket(dir / "sock");
    ASSERT_EQ(mkdir((dir / "subdir").c_str(), 0755), 0);
    const struct {
        std::string path;
        const char *line;
    } cases[] = {
        {dir / "missing", "File not found"},
        {dir / "sock", "Can't open file"},
        {dir / "subdir", "Can't read file"},
        // Its stat size (0) is not what reading gives.
        {"/proc/self/status", "Can't read file"},
    };
    const kvt::test::TrackedUse before = kvt::test::Tracked();
    int logs = 0;
    for (const Kind &k : kKinds) {
        for (const auto &c : cases) {
            LogToFile log(dir / ("log" + std::to_string(++logs)), 4);
            std::string text(static_cast<size_t>(k.textSize), 'x');
            EXPECT_EQ(k.digest(text.data(), k.textSize, c.path.c_str()), -1) << k.name << " " << c.path;
            // Every failure overwrites the whole textSize buffer with NUL bytes, not just its
            // first byte.
            EXPECT_EQ(text, std::string(static_cast<size_t>(k.textSize), '\0')) << c.path;
            // Each case has its own log file, so the line found belongs to this call only.
            EXPECT_NE(log.Content().find(std::string(k.name) + "(): " + c.line), std::string::npos)
                << c.path << ": " << log.Content();
        }
    }
    EXPECT_EQ(kvt::test::Tracked(), before) << "no block kept on failure";
}

// A sparse file of 4 GiB of zeros and a short tail: its size does not fit 32
// bits, and it is read in pieces, not into memory. The digests are those of
//   (head -c 4294967296 /dev/zero; printf 'tail of a large file') | sha1sum
// (and sha256sum). On tmpfs, when there is one, its holes read fastest.
TEST(CheckFile, FilesOfFourGigabytesAndMoreAreHashedInPieces)
{
    TempDir dir;
    // The pid in the name keeps concurrent runs from using the same file in /dev/shm.
    const std::string path = (kvt::test::Exists("/dev/shm") ? "/dev/shm/kvt-huge-" + std::to_string(getpid())
                                                             : dir / "huge");
    const std::string tail = "tail of a large file";
    // The unique_ptr unlinks the file when the test ends, including when an ASSERT returns early;
    // path is declared first, so c_str() stays valid until then.
    const std::unique_ptr<const char, int (*)(const char *)> removal(path.c_str(), unlink);
    {
        // O_EXCL refuses an existing file rather than truncating it.
        const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << path;
        // Writing only at offset 2^32 leaves the first 4 GiB a hole that reads as zeros, so the
        // file is 2^32 plus 20 bytes long.
        ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t{1} << 32), static_cast<ssize_t>(tail.size()));
        close(fd);
    }
    const kvt::test::TrackedUse before = kvt::test::Tracked();
    const struct {
        const Kind &kind;
        const char *digest;
    } cases[] = {
        {kKinds[0], "dbbc5a69974d331121766ccb3021ae8373d29184"},
        {kKinds[1], "b694e08a7e6d9d33f23971b788ff2c3e361c51e452458fee7e03c1bea1105afb"},
    };
    for (const auto &c : cases) {
        char text[65];
        EXPECT_EQ(c.kind.digest(text, sizeof text, path.c_str()), 0) << c.kind.name;
        EXPECT_STREQ(text, c.digest) << c.kind.name;
    }
    // The memory check shows the pieces were read through a buffer that is given back, not one the
    // size of the file.
    EXPECT_EQ(kvt::test::Tracked(), before) << "the piece buffer is given back";
}

} // namespace
