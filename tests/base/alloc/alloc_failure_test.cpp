// The base library when C++ allocation fails: the removal walkers, which
// keep entry names in C++ containers, stop with their failure value and one
// error line at each allocation point; the other functions never allocate
// through C++ and give their ordinary answers with every allocation refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BaseTestSupport.h"
#include "KVTBaseBase64.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseDirectory.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseHash.h"
#include "KVTBaseRBTree.h"
#include "KVTBaseString.h"
#include "RefusedAllocation.h"

using kvt::test::LogToFile;
using kvt::test::ReadFile;
using kvt::test::RefusedAllocation;
using kvt::test::SweepAllocations;
using kvt::test::TempDir;
using kvt::test::WriteFile;

namespace {

int OpenDescriptors()
{
    DIR *dir = opendir("/proc/self/fd");
    int n = 0;
    while (dir != nullptr && readdir(dir) != nullptr) {
        ++n;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return n;
}

int Occurrences(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Names longer than a string keeps in place, so each one is an allocation.
const std::string kSub = "subdirectory-with-a-long-name";
const std::string kDeeper = kSub + "/deeper-directory-with-a-long-name";

// root/ a file, a link to outside/, kSub/ (a file, kDeeper/ (a file)).
void MakeTree(const std::string &root, const std::string &outside)
{
    mkdir(root.c_str(), 0755);
    mkdir((root + "/" + kSub).c_str(), 0755);
    mkdir((root + "/" + kDeeper).c_str(), 0755);
    WriteFile(root + "/top-level-file-with-a-long-name.txt", "top");
    WriteFile(root + "/" + kSub + "/file-inside-with-a-long-name.txt", "inside");
    WriteFile(root + "/" + kDeeper + "/deepest-file-with-a-long-name.txt", "deepest");
    symlink(outside.c_str(), (root + "/link-to-the-outside-directory").c_str());
}

// The paths under root, sorted; {"<gone>"} when root itself is gone.
std::vector<std::string> Remains(const std::string &root)
{
    struct stat st {};
    if (lstat(root.c_str(), &st) != 0) {
        return {"<gone>"};
    }
    std::vector<std::string> paths;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        paths.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

struct Walker {
    const char *name;
    int (*remove)(const char *path) noexcept;
    std::vector<std::string> remains;  // after a run without a refusal
};

const Walker kWalkers[] = {
    {"KVTBaseDirectoryRemvRecur", KVTBaseDirectoryRemvRecur, {"<gone>"}},
    {"KVTBaseDirectoryRemvRecurInDir", KVTBaseDirectoryRemvRecurInDir, {}},
    {"KVTBaseDirectoryRemvFiles",
     KVTBaseDirectoryRemvFiles,
     {kSub, kDeeper, kDeeper + "/deepest-file-with-a-long-name.txt", kSub + "/file-inside-with-a-long-name.txt"}},
    {"KVTBaseDirectoryRemvRecurFiles", KVTBaseDirectoryRemvRecurFiles, {kSub, kDeeper}},
};

// Every allocation point of every walker, one run each: the run answers -1
// with one "<walker>: out of memory" line, closes every descriptor it opened
// and leaves the directory the link points to alone; the run past the last
// point removes what the walker removes.
TEST(RefusedAllocation, RemovalWalkersAnswerTheirFailureValue)
{
    for (const Walker &walker : kWalkers) {
        SCOPED_TRACE(walker.name);
        TempDir dir;
        LogToFile log(dir / "log", KVT_BASE_ERR_LOG_LEVEL_ERROR);
        const std::string outside = dir / "outside";
        mkdir(outside.c_str(), 0755);
        WriteFile(outside + "/keep.txt", "keep");
        const std::string line = std::string(walker.name) + ": out of memory";
        const long runs = SweepAllocations([&](long n) {
            const std::string root = dir / ("root-" + std::to_string(n));
            MakeTree(root, outside);
            const int descriptors = OpenDescriptors();
            int rc = 0;
            long refused = 0;
            {
                RefusedAllocation refuse(n);
                rc = walker.remove(root.c_str());
                refused = refuse.Refused();
            }
            EXPECT_EQ(OpenDescriptors(), descriptors) << "allocation " << n;
            EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep") << "allocation " << n;
            if (refused == 0) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(Remains(root), walker.remains);
                return false;
            }
            EXPECT_EQ(rc, -1) << "allocation " << n;
            EXPECT_EQ(Occurrences(log.Content(), line), n) << "allocation " << n;
            return true;
        });
        // The entry lists and the long names of three directories at least.
        EXPECT_GE(runs, 3);
        EXPECT_LT(runs, 1000);
    }
}

// Settings a configuration binds with a null base.
char *boundName;
char *boundHome;
int boundCount;
const KVT_BASE_CONF_PARSER kSettings[] = {
    {"name", KVT_BASE_CONF_TYPE_STRING, 0, &boundName, nullptr},
    {"count", KVT_BASE_CONF_TYPE_INTEGER, 0, &boundCount, "0"},
    {"home", KVT_BASE_CONF_TYPE_STRING, 0, &boundHome, "${name}/home"},
    {nullptr, 0, 0, nullptr, nullptr},
};
char confPath[PATH_MAX];

int CompareInts(const void *a, const void *b)
{
    return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

// One operation each: it answers whether it gave its ordinary answers.
struct Operation {
    const char *name;
    bool (*run)();
};

const Operation kOperations[] = {
    {"configuration read and bound",
     [] {
         KVT_BASE_CONF_SECTION *tree = KVTBaseConfRead(nullptr, 0, confPath, nullptr, nullptr);
         const bool ok = tree != nullptr && KVTBaseConfSectionParse(tree, tree, nullptr, kSettings) == 0 &&
                         strcmp(boundName, "kvt") == 0 && strcmp(boundHome, "kvt/home") == 0 && boundCount == 42;
         KVTBaseConfSectionFree(&tree);
         return ok;
     }},
    {"hash table",
     [] {
         static int values[100];
         KVT_BASE_HASH_TABLE *table = KVTBaseHashTableCreate(nullptr);
         bool ok = table != nullptr;
         for (uint32_t key = 0; ok && key < 100; ++key) {
             ok = KVTBaseHashTableInsert(table, key * 7919, &values[key]) == 1;
         }
         ok = ok && KVTBaseHashTableFindData(table, 42 * 7919) == &values[42] &&
              KVTBaseHashTableNumElements(table) == 100;
         KVTBaseHashTableFree(table);
         return ok;
     }},
    {"red-black tree",
     [] {
         static int values[100];
         KVT_BASE_RBTREE *tree = KVTBaseRBTreeCreate(CompareInts, nullptr, 0);
         bool ok = tree != nullptr;
         for (int i = 0; ok && i < 100; ++i) {
             values[i] = (i * 37) % 100;
             ok = KVTBaseRBTreeInsert(tree, &values[i]) == 1;
         }
         const int wanted = 58;
         ok = ok && *static_cast<int *>(KVTBaseRBTreeFindData(tree, &wanted)) == 58 &&
              KVTBaseRBTreeNumElements(tree) == 100;
         KVTBaseRBTreeFree(tree);
         return ok;
     }},
    {"string forms",
     [] {
         char quoted[32];
         char masked[16];
         char hex[16];
         const unsigned char bytes[] = {0x01, 0xab, 0xff};
         return KVTBaseStringShellQuote(quoted, "it's", sizeof quoted) == 9 && strcmp(quoted, "'it'\\''s'") == 0 &&
                strcmp(KVTBaseStringMask(masked, "secret", sizeof masked), "******") == 0 &&
                KVTBaseStringHexaToStr(hex, bytes, sizeof bytes) == 6 && strcmp(hex, "01abff") == 0;
     }},
    {"base64", [] {
         char text[16];
         return KVTBaseBase64Encode("abcd", 4, text, sizeof text) == 8 && strncmp(text, "YWJjZA==", 8) == 0;
     }},
    {"error log line", [] { return KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "line %d", 1) == 0; }},
};

TEST(RefusedAllocation, OtherFunctionsNeverAllocateThroughCxx)
{
    TempDir dir;
    LogToFile log(dir / "log", KVT_BASE_ERR_LOG_LEVEL_DEBUG);
    WriteFile(dir / "kvt.conf", "name = kvt\ncount = 42\n");
    snprintf(confPath, sizeof confPath, "%s", (dir / "kvt.conf").c_str());
    for (const Operation &operation : kOperations) {
        bool ok = false;
        long refused = 0;
        {
            RefusedAllocation refuse(RefusedAllocation::kEvery);
            ok = operation.run();
            refused = refuse.Refused();
        }
        EXPECT_TRUE(ok) << operation.name;
        EXPECT_EQ(refused, 0) << operation.name;
    }
}

} // namespace
