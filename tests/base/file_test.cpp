// Files: name checks, exact-mode creation, descriptors and streams, copy and
// append (with their write errors), record locks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "KVTBaseFile.h"

using kvt::test::ReadFile;
using kvt::test::TempDir;
using kvt::test::WriteFile;

namespace {

TEST(FileName, AllowedBytes)
{
    // Letters, digits, '/', '-', '_' and '.' pass, and so does the empty name. Space, ';', quote,
    // '$', '(', newline, non-ASCII bytes and '~' fail, and so does null.
    const struct {
        const char *path;
        int result;
    } cases[] = {
        {"/opt/a-b_c.log", 0}, {"", 0}, {"AZaz09", 0}, {"a b", -1}, {"x;y", -1},
        {"a'b", -1}, {"$(x)", -1}, {"a\nb", -1}, {"\xed\x95\x9c", -1}, {"~/x", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVTBaseFileCheckName(c.path), c.result) << c.path;
    }
    EXPECT_EQ(KVTBaseFileCheckName(nullptr), -1);
}

TEST(FilePath, TypeBitsAndIdentity)
{
    TempDir dir;
    WriteFile(dir / "f", "x");
    ASSERT_EQ(symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(KVTBaseFileCheckPath((dir / "f").c_str()), static_cast<mode_t>(S_IFREG));
    // The symlink is followed, so it reports its target's type.
    EXPECT_EQ(KVTBaseFileCheckPath((dir / "link").c_str()), static_cast<mode_t>(S_IFREG));  // followed
    EXPECT_EQ(KVTBaseFileCheckPath(dir.Path().c_str()), static_cast<mode_t>(S_IFDIR));
    EXPECT_EQ(KVTBaseFileCheckPath((dir / "fifo").c_str()), static_cast<mode_t>(S_IFIFO));
    // A missing path and null both give 0 rather than an error code.
    EXPECT_EQ(KVTBaseFileCheckPath((dir / "missing").c_str()), 0u);
    EXPECT_EQ(KVTBaseFileCheckPath(nullptr), 0u);

    dev_t dev = 0;
    ino_t ino = 0;
    struct stat st {};
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    ASSERT_EQ(KVTBaseFileGetId((dir / "link").c_str(), &dev, &ino), 0);
    EXPECT_EQ(dev, st.st_dev);
    EXPECT_EQ(ino, st.st_ino);
    // Sentinels show that a failed lookup leaves the outputs untouched.
    dev = 7;
    ino = 9;
    EXPECT_EQ(KVTBaseFileGetId((dir / "missing").c_str(), &dev, &ino), -1);
    EXPECT_EQ(dev, 7u);
    EXPECT_EQ(ino, 9u);
}

// Creation with an exact mode changes the process-wide mask: run in a child.
TEST(FileCreate, ExactModeAndTheMaskIsRestored)
{
    TempDir dir;
    const int status = kvt::test::RunInChild([&dir] {
        umask(022);
        int fd = KVTBaseFileCreate((dir / "a").c_str(), 0666);
        // umask(022) returns the previous mask and sets it to 022 again, so a result other than
        // 022 means the call left a different mask behind.
        if (fd < 0 || write(fd, "abc", 3) != 3 || close(fd) != 0 || umask(022) != 022) {
            return 1;
        }
        // creat truncates an existing file.
        fd = KVTBaseFileCreate((dir / "a").c_str(), 0600);
        if (fd < 0 || close(fd) != 0 || umask(022) != 022) {
            return 2;
        }
        fd = KVTBaseFileOpenFd((dir / "b").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0664);
        if (fd < 0 || close(fd) != 0 || umask(022) != 022) {
            return 3;
        }
        // Failures put the mask back too.
        if (KVTBaseFileCreate((dir / "missing/x").c_str(), 0644) != -1 || umask(022) != 022) {
            return 4;
        }
        // O_EXCL makes this fail because b already exists, and the mask must still be restored.
        if (KVTBaseFileOpenFd((dir / "b").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) != -1 || umask(022) != 022) {
            return 5;
        }
        return 0;
    });
    ASSERT_EQ(status, 0);
    // 0666 in spite of umask 022 shows the exact mode was used. The second creation emptied the
    // file but kept its first mode.
    EXPECT_EQ(kvt::test::ModeOf(dir / "a"), 0666u);  // the first creation's mode stays
    EXPECT_EQ(ReadFile(dir / "a"), "");
    EXPECT_EQ(kvt::test::ModeOf(dir / "b"), 0664u);
    EXPECT_EQ(KVTBaseFileCreate(nullptr, 0644), -1);
}

TEST(FileDescriptors, DupPipeAndStreams)
{
    int fds[2] = {-1, -1};
    ASSERT_EQ(KVTBaseFilePipe(fds), 0);
    const int copy = KVTBaseFileDupFd(fds[1]);
    ASSERT_GE(copy, 0);
    // The stream wraps the duplicate, so closing it closes only the copy.
    FILE *out = KVTBaseFileOpenFdf(copy, "w");
    ASSERT_NE(out, nullptr);
    fputs("through the pipe", out);
    EXPECT_EQ(KVTBaseFileCloseFp(out), 0);
    // The writer is closed too, so the reader reaches end of file after the text, which has no
    // newline.
    EXPECT_EQ(KVTBaseFileCloseFd(fds[1]), 0);
    FILE *in = KVTBaseFileOpenFdf(fds[0], "r");
    ASSERT_NE(in, nullptr);
    char buf[64] = {};
    ASSERT_NE(fgets(buf, sizeof buf, in), nullptr);
    EXPECT_STREQ(buf, "through the pipe");
    EXPECT_EQ(KVTBaseFileCloseFp(in), 0);

    // Bad descriptors and null pointers fail with -1, nullptr or EOF instead of crashing.
    EXPECT_EQ(KVTBaseFileCloseFd(-1), -1);
    EXPECT_EQ(KVTBaseFileDupFd(-1), -1);
    EXPECT_EQ(KVTBaseFilePipe(nullptr), -1);
    EXPECT_EQ(KVTBaseFileCloseFp(nullptr), EOF);
    EXPECT_EQ(KVTBaseFileOpenFp("/nonexistent/kvt", "r"), nullptr);
    EXPECT_EQ(KVTBaseFileOpenFdf(-1, "r"), nullptr);
}

// A source of several blocks whose bytes differ from block to block.
std::string Blocks()
{
    std::string s;
    for (int i = 0; i < 3 * 4096 + 17; ++i) {
        // Adding i / 4096 shifts every byte by one from block to block, so a block written in the
        // wrong place changes the content.
        s.push_back(static_cast<char>(i * 7 + i / 4096));
    }
    return s;
}

TEST(FileCopy, CopiesAndAppendsWholeFiles)
{
    TempDir dir;
    const std::string data = Blocks();
    WriteFile(dir / "src", data);
    // The old content is longer than nothing, so the empty copy at the end must truncate it.
    WriteFile(dir / "dst", "old content that is longer than nothing");
    EXPECT_EQ(KVTBaseFileCopy((dir / "src").c_str(), (dir / "dst").c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "dst"), data);
    EXPECT_EQ(KVTBaseFileApnd((dir / "src").c_str(), (dir / "dst").c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "dst"), data + data);
    // Appending to a missing file creates it.
    EXPECT_EQ(KVTBaseFileApnd((dir / "src").c_str(), (dir / "new").c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "new"), data);
    WriteFile(dir / "empty", "");
    EXPECT_EQ(KVTBaseFileCopy((dir / "empty").c_str(), (dir / "dst").c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "dst"), "");
}

TEST(FileCopy, FailuresLeaveTheTargetAlone)
{
    TempDir dir;
    WriteFile(dir / "src", "source");
    WriteFile(dir / "dst", "kept");
    EXPECT_EQ(KVTBaseFileCopy((dir / "missing").c_str(), (dir / "dst").c_str()), -1);
    EXPECT_EQ(ReadFile(dir / "dst"), "kept");
    EXPECT_EQ(KVTBaseFileCopy((dir / "src").c_str(), (dir / "no/dst").c_str()), -1);
    EXPECT_EQ(KVTBaseFileApnd((dir / "src").c_str(), (dir / "no/dst").c_str()), -1);
    // A file copied or appended onto itself would be lost or grow for ever.
    ASSERT_EQ(link((dir / "src").c_str(), (dir / "hard").c_str()), 0);
    // A hard link is the same file under another name, so it has to be caught by file identity
    // rather than by name.
    EXPECT_EQ(KVTBaseFileCopy((dir / "src").c_str(), (dir / "hard").c_str()), -1);
    EXPECT_EQ(KVTBaseFileApnd((dir / "src").c_str(), (dir / "src").c_str()), -1);
    EXPECT_EQ(ReadFile(dir / "src"), "source");
    EXPECT_EQ(KVTBaseFileCopy(nullptr, (dir / "dst").c_str()), -1);
    EXPECT_EQ(KVTBaseFileCopy((dir / "src").c_str(), nullptr), -1);
}

TEST(FileCopy, ReportsWriteAndReadErrors)
{
    TempDir dir;
    WriteFile(dir / "src", Blocks());
    // /dev/full takes the open but refuses every byte.
    EXPECT_EQ(KVTBaseFileCopy((dir / "src").c_str(), "/dev/full"), -1);
    EXPECT_EQ(KVTBaseFileApnd((dir / "src").c_str(), "/dev/full"), -1);
    // A small source fails only when the buffered bytes are flushed at close.
    WriteFile(dir / "small", "x");
    EXPECT_EQ(KVTBaseFileCopy((dir / "small").c_str(), "/dev/full"), -1);
    // A directory opens for reading, but reading it fails.
    EXPECT_EQ(KVTBaseFileCopy(dir.Path().c_str(), (dir / "dst").c_str()), -1);
}

// Locks are per process: the test holds one and asks from a child.
TEST(FileLock, LockWaitsTryFailsUnlockReleases)
{
    TempDir dir;
    WriteFile(dir / "lock", "0123456789");
    const int fd = open((dir / "lock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Length 0 locks from the current offset to the end of the file.
    ASSERT_EQ(KVTBaseFileLockfd(fd, 0), 0);
    const std::string path = dir / "lock";
    auto tryFromChild = [&path] {
        return kvt::test::RunInChild([&path] {
            const int child = open(path.c_str(), O_RDWR);
            return KVTBaseFileLockfdNonblock(child, 0) == 0 ? 0 : 1;
        });
    };
    EXPECT_EQ(tryFromChild(), 1);
    ASSERT_EQ(KVTBaseFileUnlockfd(fd, 0), 0);
    // Once the lock is released the child's try succeeds.
    EXPECT_EQ(tryFromChild(), 0);
    // A lock on the first 4 bytes leaves the rest free.
    ASSERT_EQ(KVTBaseFileLockfdNonblock(fd, 4), 0);
    const int status = kvt::test::RunInChild([&path] {
        const int child = open(path.c_str(), O_RDWR);
        // The first 2 bytes overlap the parent's 4-byte lock, so the child must fail there.
        if (KVTBaseFileLockfdNonblock(child, 2) == 0) {
            return 1;
        }
        lseek(child, 4, SEEK_SET);
        // From offset 4, length 0 covers only bytes the parent has not locked, so this lock
        // succeeds.
        return KVTBaseFileLockfdNonblock(child, 0) == 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    close(fd);
    // An invalid descriptor gives -1.
    EXPECT_EQ(KVTBaseFileLockfd(-1, 0), -1);
}

} // namespace
