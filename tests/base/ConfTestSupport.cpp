/*
 * Helpers for the configuration tests: writing a file with an exact mode, flattening a parsed tree
 * to compact text, stripping times from log lines, and running code inside a child process with
 * its own network namespace. ConfTest combines a scratch directory, a debug log and the last tree
 * read, and frees that tree when the next read replaces it and at destruction.
 */
#include "ConfTestSupport.h"

#include <cstdio>
#include <sched.h>
#include <sstream>
#include <sys/stat.h>

#include "BaseTestSupport.h"
#include "KVTBaseErrLog.h"

namespace kvt::test {

void WriteConf(const std::string &path, const std::string &content, unsigned mode)
{
    WriteFile(path, content);
    // chmod after the write sets the exact mode, whatever the umask did at creation.
    chmod(path.c_str(), mode);
}

std::string TreeText(const KVT_BASE_CONF_SECTION *cs)
{
    std::string text;
    for (const KVT_BASE_CONF_ITEM *item = cs != nullptr ? cs->children : nullptr; item != nullptr;
         item = item->next) {
        if (item->kind == KVT_BASE_CONF_ITEM_PAIR) {
            const auto *pair = reinterpret_cast<const KVT_BASE_CONF_PAIR *>(item);
            // The operator's text is looked up in KVTBaseConfTokenLists. "?" is used when it is
            // not listed.
            text += std::string(pair->attr) + KVTBaseConfInt2Str(KVTBaseConfTokenLists, pair->op, "?") +
                    pair->value + ";";
        } else {
            const auto *sub = reinterpret_cast<const KVT_BASE_CONF_SECTION *>(item);
            // Sections recurse, so nesting shows as nested braces, for example name1
            // name2{attr...;}.
            text += std::string(sub->name1) + (sub->name2 != nullptr ? std::string(" ") + sub->name2 : "") + "{" +
                    TreeText(sub) + "}";
        }
    }
    return text;
}

std::vector<std::string> LogMessages(const std::string &content)
{
    constexpr size_t kTimeAndBlank = 24 + 3;  // ctime, " : "
    std::vector<std::string> messages;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        // Each log line starts with 24 ctime characters and " : ", so 27 characters are cut.
        // Shorter lines are kept whole.
        messages.push_back(line.size() >= kTimeAndBlank ? line.substr(kTimeAndBlank) : line);
    }
    return messages;
}

bool HasMessage(const std::string &content, const std::string &message)
{
    for (const std::string &m : LogMessages(content)) {
        if (m == message) {
            return true;
        }
    }
    return false;
}

int RunWithoutNetwork(const std::function<int()> &body)
{
    return RunInChild([&body] {
        // unshare runs only in the forked child, so the test process keeps its network. A failure
        // is reported as 99.
        if (unshare(CLONE_NEWNET) != 0) {
            perror("unshare(CLONE_NEWNET)");
            return 99;
        }
        return body();
    });
}

// dir_ is declared before log_, so the directory exists before the log file is opened in it.
ConfTest::ConfTest() : log_(dir_ / "test.log", KVT_BASE_ERR_LOG_LEVEL_DEBUG) {}

ConfTest::~ConfTest()
{
    KVTBaseConfSectionFree(&tree_);
}

KVT_BASE_CONF_SECTION *ConfTest::Read(const std::string &content)
{
    WriteConf(Path(), content);
    // The previous tree is freed before the new read, so a fixture that calls Read repeatedly
    // never leaks one.
    KVTBaseConfSectionFree(&tree_);
    tree_ = KVTBaseConfRead(nullptr, 0, Path().c_str(), nullptr, nullptr);
    return tree_;
}

} // namespace kvt::test
