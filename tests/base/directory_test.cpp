// Directories: tests, making, removing, copying and moving trees, paths.
// Every tree lives in a throwaway directory and carries awkward names
// (blanks, quotes, a leading '-') and links that point out of the tree.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "KVTBaseDirectory.h"

using kvt::test::Exists;
using kvt::test::ModeOf;
using kvt::test::ReadFile;
using kvt::test::TempDir;
using kvt::test::WriteFile;

namespace {

// Starts with '-' and holds blanks and both quote kinds, so a path built on it goes wrong wherever
// it is split on blanks, left unquoted, or read as options.
const std::string kOdd = "-rf it's \"odd\"";  // a directory name
// A regular file at the top of the tree, so the flat file walkers must take it while kOdd, a
// directory, is walked or kept.
const std::string kOddFile = "-n a 'b' \"c\"";  // a file name

// Uses lstat, so a link to a directory gives false here even though KVTBaseDirectoryIsDir gives 1
// for it; the tests use this to see that real directories survive.
bool IsDirectory(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// root/ top.txt, kOddFile, kOdd/ (x.txt, deep/ (y.txt)), empty/,
// out-file -> outside/keep.txt, out-dir -> outside/, hard -> outside/hard.txt
// Outside the tree: outside/keep.txt (0600), outside/hard.txt (0640),
// outside/inner/z.txt.
class Tree : public ::testing::Test {
protected:
    // Outside is built before the tree because the symlinks and the hard link need their targets;
    // no return value is checked, so a failed step shows up later as a failed expectation.
    void SetUp() override
    {
        mkdir(Root().c_str(), 0755);
        mkdir(Outside().c_str(), 0755);
        mkdir((Outside() + "/inner").c_str(), 0755);
        WriteFile(Outside() + "/keep.txt", "keep");
        // Modes are set after writing because the mode at creation depends on the umask; fixed
        // modes let ExpectOutsideUntouched catch a chmod made through a link.
        chmod((Outside() + "/keep.txt").c_str(), 0600);
        WriteFile(Outside() + "/hard.txt", "hard");
        chmod((Outside() + "/hard.txt").c_str(), 0640);
        WriteFile(Outside() + "/inner/z.txt", "z");

        WriteFile(In("top.txt"), "top");
        WriteFile(In(kOddFile), "odd file");
        mkdir(In(kOdd).c_str(), 0755);
        WriteFile(In(kOdd + "/x.txt"), "x");
        mkdir(In(kOdd + "/deep").c_str(), 0755);
        WriteFile(In(kOdd + "/deep/y.txt"), "y");
        mkdir(In("empty").c_str(), 0755);
        symlink((Outside() + "/keep.txt").c_str(), In("out-file").c_str());
        symlink(Outside().c_str(), In("out-dir").c_str());
        // The hard link shares its inode with outside/hard.txt, so writing or chmodding through it
        // would show outside, while unlinking it leaves the outside name and content.
        link((Outside() + "/hard.txt").c_str(), In("hard").c_str());
    }

    // Nothing outside the tree was removed or changed.
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(ReadFile(Outside() + "/keep.txt"), "keep");
        EXPECT_EQ(ModeOf(Outside() + "/keep.txt"), 0600u);
        EXPECT_EQ(ReadFile(Outside() + "/hard.txt"), "hard");
        EXPECT_EQ(ModeOf(Outside() + "/hard.txt"), 0640u);
        EXPECT_EQ(ReadFile(Outside() + "/inner/z.txt"), "z");
        // A walker that changed modes through out-dir would change this directory's mode.
        EXPECT_EQ(ModeOf(Outside()), 0755u);
    }

    // The blank in the name puts a blank into every path the tests build.
    std::string Root() const { return dir_ / "root dir"; }
    std::string Outside() const { return dir_ / "outside"; }
    std::string In(const std::string &rel) const { return Root() + "/" + rel; }

    TempDir dir_;
};

TEST_F(Tree, IsDir)
{
    EXPECT_EQ(KVTBaseDirectoryIsDir(Root().c_str()), 1);
    EXPECT_EQ(KVTBaseDirectoryIsDir(In("top.txt").c_str()), 0);
    EXPECT_EQ(KVTBaseDirectoryIsDir(In("out-dir").c_str()), 1);  // a test follows links
    EXPECT_EQ(KVTBaseDirectoryIsDir(In("missing").c_str()), -1);
    EXPECT_EQ(KVTBaseDirectoryIsDir(nullptr), -1);
    EXPECT_EQ(KVTBaseDirectoryIsDirFlag(S_IFDIR), 1);
    EXPECT_EQ(KVTBaseDirectoryIsDirFlag(0x4000), 1);
    // Permission bits beside the type bits do not change the answer, and a zero mode counts as no
    // directory.
    EXPECT_EQ(KVTBaseDirectoryIsDirFlag(S_IFDIR | 0755), 1);
    EXPECT_EQ(KVTBaseDirectoryIsDirFlag(S_IFREG), 0);
    EXPECT_EQ(KVTBaseDirectoryIsDirFlag(S_IFLNK), 0);
    EXPECT_EQ(KVTBaseDirectoryIsDirFlag(0), 0);
}

TEST_F(Tree, MakeRecvAcceptsAnyExistingPath)
{
    // MakeRecv returns 0 for any existing path, even a file or a link to one, while Make returns
    // -1 for an existing path.
    EXPECT_EQ(KVTBaseDirectoryMakeRecv(In("top.txt").c_str(), 0755), 0);
    EXPECT_EQ(KVTBaseDirectoryMake(In("top.txt").c_str(), 0755), -1);
    EXPECT_EQ(KVTBaseDirectoryMakeRecv(In("out-file").c_str(), 0755), 0);
    // umask runs in a child so the test process keeps its own; with umask 0 the asked mode 0710 is
    // the exact mode made, for the new intermediate directory too.
    const int status = kvt::test::RunInChild([this] {
        umask(0);
        return KVTBaseDirectoryMakeRecv(In(kOdd + "/new a/'b'/-c").c_str(), 0710);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ModeOf(In(kOdd + "/new a")), 0710u);
    EXPECT_EQ(ModeOf(In(kOdd + "/new a/'b'/-c")), 0710u);
    // A path under a regular file cannot be made, so MakeRecv fails instead of treating top.txt as
    // a directory.
    EXPECT_EQ(KVTBaseDirectoryMakeRecv(In("top.txt/below").c_str(), 0755), -1);
    EXPECT_EQ(KVTBaseDirectoryMakeRecv(nullptr, 0755), -1);
}

TEST_F(Tree, RemvRemovesOnlyEmptyDirectories)
{
    EXPECT_EQ(KVTBaseDirectoryRemv(In("empty").c_str()), 0);
    EXPECT_FALSE(Exists(In("empty")));
    EXPECT_EQ(KVTBaseDirectoryRemv(In(kOdd).c_str()), -1);
    EXPECT_EQ(KVTBaseDirectoryRemv(In("top.txt").c_str()), -1);
    // A link to a directory is refused and the link stays, as checked below.
    EXPECT_EQ(KVTBaseDirectoryRemv(In("out-dir").c_str()), -1);
    EXPECT_EQ(KVTBaseDirectoryRemv(In("missing").c_str()), -1);
    EXPECT_TRUE(Exists(In(kOdd)));
    EXPECT_TRUE(Exists(In("out-dir")));
}

TEST_F(Tree, RemvRecurRemovesTheTreeAndNothingOutside)
{
    // The links and the hard link go with the tree; only their names are removed, as
    // ExpectOutsideUntouched shows.
    EXPECT_EQ(KVTBaseDirectoryRemvRecur(Root().c_str()), 0);
    EXPECT_FALSE(Exists(Root()));
    ExpectOutsideUntouched();
}

TEST_F(Tree, RemvRecurInDirKeepsTheTop)
{
    EXPECT_EQ(KVTBaseDirectoryRemvRecurInDir(Root().c_str()), 0);
    EXPECT_TRUE(IsDirectory(Root()));
    EXPECT_TRUE(std::filesystem::is_empty(Root()));
    ExpectOutsideUntouched();
}

TEST_F(Tree, RemvFilesTakesOnlyTheTopLevelFiles)
{
    // Links count as files here, the one to a directory as well, so every top-level link and file
    // goes while subdirectories and what they hold stay.
    EXPECT_EQ(KVTBaseDirectoryRemvFiles(Root().c_str()), 0);
    for (const char *gone : {"top.txt", "out-file", "out-dir", "hard"}) {
        EXPECT_FALSE(Exists(In(gone))) << gone;
    }
    EXPECT_FALSE(Exists(In(kOddFile)));
    EXPECT_EQ(ReadFile(In(kOdd + "/x.txt")), "x");
    EXPECT_EQ(ReadFile(In(kOdd + "/deep/y.txt")), "y");
    EXPECT_TRUE(IsDirectory(In("empty")));
    ExpectOutsideUntouched();
}

TEST_F(Tree, RemvRecurFilesKeepsEveryDirectory)
{
    // Every non-directory at any depth is removed and each directory is left, emptied.
    EXPECT_EQ(KVTBaseDirectoryRemvRecurFiles(Root().c_str()), 0);
    EXPECT_TRUE(IsDirectory(In(kOdd)));
    EXPECT_TRUE(IsDirectory(In(kOdd + "/deep")));
    EXPECT_TRUE(IsDirectory(In("empty")));
    EXPECT_FALSE(Exists(In(kOdd + "/x.txt")));
    EXPECT_FALSE(Exists(In(kOdd + "/deep/y.txt")));
    EXPECT_FALSE(Exists(In("out-dir")));  // a link is a file here, never walked
    EXPECT_TRUE(std::filesystem::is_empty(In(kOdd + "/deep")));
    ExpectOutsideUntouched();
}

TEST_F(Tree, WalkersGivenALinkRemoveTheLinkOnly)
{
    using Walker = int (*)(const char *) noexcept;
    // The pointer type carries noexcept, so each of the four functions must be declared noexcept
    // to fit in the list.
    for (Walker walk : {KVTBaseDirectoryRemvRecur, KVTBaseDirectoryRemvRecurInDir, KVTBaseDirectoryRemvFiles,
                        KVTBaseDirectoryRemvRecurFiles}) {
        // The link is made again each round because the walker before removed it.
        symlink(Outside().c_str(), In("top-link").c_str());
        EXPECT_EQ(walk(In("top-link").c_str()), 0);
        EXPECT_FALSE(Exists(In("top-link")));
        ExpectOutsideUntouched();
    }
}

TEST_F(Tree, WalkersOnFilesAndMissingPaths)
{
    EXPECT_EQ(KVTBaseDirectoryRemvRecur(In("top.txt").c_str()), 0);
    EXPECT_FALSE(Exists(In("top.txt")));
    // Unlike Remv, the walkers return 0 for a missing path, having nothing to remove.
    EXPECT_EQ(KVTBaseDirectoryRemvFiles(In("missing").c_str()), 0);
    EXPECT_EQ(KVTBaseDirectoryRemvRecur(nullptr), -1);
    // A deep tree whose paths outgrow any fixed buffer is still removed.
    const std::string deep = In("deep");
    // The tree is built in a child because chdir changes the process's working directory; going
    // down by relative names means no system call gets the long path. Thirty segments of 200 bytes
    // plus a slash make 30 × 201 = 6030 bytes below deep, past Linux's PATH_MAX of 4096.
    const int made = kvt::test::RunInChild([&deep] {
        const std::string segment(200, 'd');
        if (mkdir(deep.c_str(), 0755) != 0 || chdir(deep.c_str()) != 0) {
            // Exit codes 1, 2 and 3 tell which step failed.
            return 1;
        }
        for (int i = 0; i < 30; ++i) {
            if (mkdir(segment.c_str(), 0755) != 0 || chdir(segment.c_str()) != 0) {
                return 2;
            }
        }
        WriteFile("leaf", "leaf");
        return Exists("leaf") ? 0 : 3;
    });
    // ASSERT stops the test if the child could not build the tree, since the removal below would
    // then show nothing.
    ASSERT_EQ(made, 0);
    EXPECT_EQ(KVTBaseDirectoryRemvRecur(deep.c_str()), 0);
    EXPECT_FALSE(Exists(deep));
}

// A directory that cannot be opened is reported and nothing is removed. The
// child uses up its descriptors, which stops root as well as anyone.
TEST_F(Tree, UnopenableDirectoryIsReported)
{
    const int status = kvt::test::RunInChild([this] {
        // The low limit keeps the dup loop short; returning 2 marks a refused limit apart from a
        // failed check.
        const struct rlimit few {32, 32};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) {
            return 2;
        }
        // dup takes the lowest free descriptor until none is left under the limit, so every later
        // open in this child fails.
        while (dup(0) >= 0) {
        }
        const int rc = KVTBaseDirectoryRemvRecur(Root().c_str());
        const int rcFiles = KVTBaseDirectoryRemvFiles(Root().c_str());
        // Both walkers must report -1 and top.txt must still be there.
        return rc == -1 && rcFiles == -1 && Exists(In("top.txt")) ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(Tree, CopyTakesTheFilesOnly)
{
    const std::string target = dir_ / "copy 'flat'";
    const int status = kvt::test::RunInChild([&] {
        // With umask 0 the mode the copy gives its new directory is read unchanged: 0744, not the
        // source's 0755.
        umask(0);
        return KVTBaseDirectoryCopy(In(kOdd).c_str(), target.c_str());
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ModeOf(target), 0744u);
    EXPECT_EQ(ReadFile(target + "/x.txt"), "x");
    // Only the files directly in the source are copied; the deep subdirectory is not, and the
    // source keeps its file.
    EXPECT_FALSE(Exists(target + "/deep"));
    EXPECT_EQ(ReadFile(In(kOdd + "/x.txt")), "x");
}

TEST_F(Tree, CopyRecurCopiesTheWholeTree)
{
    std::filesystem::remove(In("out-dir"));  // a link to a directory is no file to copy
    const std::string target = dir_ / "-copy";
    const int status = kvt::test::RunInChild([&] {
        umask(0);
        return KVTBaseDirectoryCopyRecur(Root().c_str(), target.c_str());
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(target + "/top.txt"), "top");
    EXPECT_EQ(ReadFile(target + "/" + kOddFile), "odd file");
    EXPECT_EQ(ReadFile(target + "/" + kOdd + "/deep/y.txt"), "y");
    EXPECT_EQ(ModeOf(target + "/" + kOdd), 0744u);
    EXPECT_EQ(ModeOf(target + "/" + kOdd + "/deep"), 0744u);
    EXPECT_TRUE(IsDirectory(target + "/empty"));
    EXPECT_EQ(ReadFile(target + "/out-file"), "keep");  // a link's content is copied
    EXPECT_EQ(ReadFile(In(kOdd + "/deep/y.txt")), "y");
    ExpectOutsideUntouched();
}

TEST_F(Tree, CopyReportsAFailedEntryAndGoesOn)
{
    // A fifo has no content to copy (and opening it would block).
    mkfifo(In("fifo").c_str(), 0600);
    const std::string target = dir_ / "copy";
    // CopyRecur returns -1 for the fifo yet copies the rest of the tree; the flat Copy below
    // likewise fails and still copies top.txt.
    EXPECT_EQ(KVTBaseDirectoryCopyRecur(Root().c_str(), target.c_str()), -1);
    EXPECT_EQ(ReadFile(target + "/" + kOdd + "/deep/y.txt"), "y");
    EXPECT_FALSE(Exists(target + "/fifo"));
    EXPECT_EQ(KVTBaseDirectoryCopy(Root().c_str(), (dir_ / "flat").c_str()), -1);
    EXPECT_EQ(ReadFile(dir_ / "flat/top.txt"), "top");
}

TEST_F(Tree, CopyAndMoveRefuseBadEndpoints)
{
    // Each call has one bad end: a file or missing path as source, an existing file as target, a
    // target below a file, or a null source.
    EXPECT_EQ(KVTBaseDirectoryCopyRecur(In("top.txt").c_str(), (dir_ / "t").c_str()), -1);
    EXPECT_EQ(KVTBaseDirectoryCopyRecur(In("missing").c_str(), (dir_ / "t").c_str()), -1);
    EXPECT_EQ(KVTBaseDirectoryCopy(Root().c_str(), In("top.txt").c_str()), -1);
    EXPECT_EQ(KVTBaseDirectoryMove(Root().c_str(), In("top.txt/x").c_str()), -1);
    EXPECT_EQ(KVTBaseDirectoryCopy(nullptr, (dir_ / "t").c_str()), -1);
    // A target inside the source would be walked again and again.
    EXPECT_EQ(KVTBaseDirectoryCopyRecur(Root().c_str(), In(kOdd + "/into").c_str()), -1);
    // Moving onto itself or into its own subdirectory is refused, and the checks below show the
    // tree left whole.
    EXPECT_EQ(KVTBaseDirectoryMove(Root().c_str(), Root().c_str()), -1);
    EXPECT_EQ(KVTBaseDirectoryMove(Root().c_str(), In("empty").c_str()), -1);
    EXPECT_EQ(ReadFile(In(kOdd + "/deep/y.txt")), "y");
    EXPECT_EQ(ReadFile(In("top.txt")), "top");
    // The driver does nothing for a source that is not a directory.
    EXPECT_EQ(KVTBaseDirectoryCopyDriver(In("top.txt").c_str(), (dir_ / "t").c_str(), 1), 0);
    EXPECT_FALSE(Exists(dir_ / "t"));
}

TEST_F(Tree, MoveMovesTheTreeAndRemovesTheSource)
{
    const std::string target = dir_ / "moved 'here'";
    // The target does not exist beforehand; Move makes it.
    EXPECT_EQ(KVTBaseDirectoryMove(Root().c_str(), target.c_str()), 0);
    EXPECT_FALSE(Exists(Root()));
    EXPECT_EQ(ReadFile(target + "/top.txt"), "top");
    EXPECT_EQ(ReadFile(target + "/" + kOdd + "/deep/y.txt"), "y");
    // out-file still reads "keep" because the moved link still names outside/keep.txt.
    EXPECT_EQ(ReadFile(target + "/out-file"), "keep");
    struct stat st {};
    ASSERT_EQ(lstat((target + "/out-dir").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link moved, not what it names
    ExpectOutsideUntouched();
}

TEST_F(Tree, MoveThatFailsForAnEntryKeepsTheSource)
{
    // An entry already present in the target cannot be moved there.
    const std::string target = dir_ / "target";
    mkdir(target.c_str(), 0755);
    mkdir((target + "/" + kOdd).c_str(), 0755);
    WriteFile(target + "/" + kOdd + "/x.txt", "in the way");
    // The move fails on the one entry in the way; x.txt keeps its content on both sides.
    EXPECT_EQ(KVTBaseDirectoryMove(Root().c_str(), target.c_str()), -1);
    EXPECT_EQ(ReadFile(In(kOdd + "/x.txt")), "x");
    EXPECT_EQ(ReadFile(target + "/" + kOdd + "/x.txt"), "in the way");
    // Entries that did move are in the target; none is lost.
    for (const std::string &name : {std::string("top.txt"), kOddFile, kOdd + "/deep/y.txt"}) {
        // The != of two booleans holds only when the entry is in exactly one place, whichever that
        // is.
        EXPECT_TRUE(Exists(In(name)) != Exists(target + "/" + name)) << name;
    }
}

TEST_F(Tree, MoveAcrossFileSystemsKeepsTheSource)
{
    // Files move by hard link, which cannot cross file systems: /dev/shm is
    // a tmpfs of its own wherever the tests run from a disk directory.
    struct stat a {};
    struct stat b {};
    // Equal st_dev means both paths sit on one file system, where hard links succeed and this
    // failure could not be shown.
    if (stat("/dev/shm", &b) != 0 || stat(Root().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system to move across";
    }
    // mkdtemp rewrites the X's in place, so the pattern must be a writable array; the directory
    // lies outside TempDir and is removed by hand at the end.
    char pattern[] = "/dev/shm/kvtbase-move.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    EXPECT_EQ(KVTBaseDirectoryMove(Root().c_str(), pattern), -1);
    EXPECT_EQ(ReadFile(In("top.txt")), "top");
    EXPECT_EQ(ReadFile(In(kOdd + "/deep/y.txt")), "y");
    std::filesystem::remove_all(pattern);
}

TEST(DirectoryPath, CurrentAndFullPath)
{
    TempDir dir;
    const std::string odd = dir / "-a 'b'";
    mkdir(odd.c_str(), 0755);
    symlink(odd.c_str(), (dir / "link").c_str());
    char real[PATH_MAX];
    ASSERT_NE(realpath(odd.c_str(), real), nullptr);
    char cwdBefore[PATH_MAX];
    ASSERT_NE(getcwd(cwdBefore, sizeof cwdBefore), nullptr);

    char out[PATH_MAX];
    // On success GetCurPath returns the buffer it was given.
    EXPECT_EQ(KVTBaseDirectoryGetCurPath(out, sizeof out), out);
    EXPECT_STREQ(out, cwdBefore);
    // Sizes 2 and 0 are too small for the path and give nullptr.
    EXPECT_EQ(KVTBaseDirectoryGetCurPath(out, 2), nullptr);
    EXPECT_EQ(KVTBaseDirectoryGetCurPath(out, 0), nullptr);

    // The link is resolved, so the result equals realpath's answer for the directory it names.
    EXPECT_EQ(KVTBaseDirectoryGetFullPath((dir / "link").c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, real);
    // chdir runs in a child; the parent's working directory is compared afterwards to see that no
    // call changed it.
    const int status = kvt::test::RunInChild([&] {
        if (chdir(dir.Path().c_str()) != 0) {
            return 2;
        }
        char rel[PATH_MAX];
        return KVTBaseDirectoryGetFullPath("-a 'b'/.", rel, sizeof rel) == 0 && std::string(rel) == real ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    char cwdAfter[PATH_MAX];
    ASSERT_NE(getcwd(cwdAfter, sizeof cwdAfter), nullptr);
    EXPECT_STREQ(cwdAfter, cwdBefore);

    strcpy(out, "unchanged");
    // A buffer of 4 is too small for the full path; the call fails and leaves the buffer as it
    // was.
    EXPECT_EQ(KVTBaseDirectoryGetFullPath(odd.c_str(), out, 4), -1);
    EXPECT_STREQ(out, "unchanged");
    kvt::test::WriteFile(dir / "f", "x");
    // A regular file gives -1 just as a missing path does.
    EXPECT_EQ(KVTBaseDirectoryGetFullPath((dir / "f").c_str(), out, sizeof out), -1);
    EXPECT_EQ(KVTBaseDirectoryGetFullPath((dir / "missing").c_str(), out, sizeof out), -1);
}

TEST(DirectoryPath, SplitsAtTheLastSlash)
{
    // With no slash the directory is "."; with only a leading slash it is empty; a trailing slash
    // leaves an empty file name.
    const struct {
        const char *path;
        const char *dir;
        const char *file;
    } cases[] = {
        {"a/b/c", "a/b", "c"}, {"abc", ".", "abc"}, {"/abc", "", "abc"}, {"a/", "a", ""},
        {"", ".", ""},         {"/", "", ""},       {"-x/'y z'", "-x", "'y z'"},
    };
    for (const auto &c : cases) {
        char dir[32];
        char file[32];
        ASSERT_EQ(KVTBaseDirectoryGetPathNFile(c.path, dir, file), 0) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(file, c.file) << c.path;
    }
    char dir[4];
    char file[4];
    EXPECT_EQ(KVTBaseDirectoryGetPathNFile(nullptr, dir, file), -1);
}

} // namespace
