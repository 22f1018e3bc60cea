// Helpers of the configuration and network tests: configuration files with a
// chosen mode, a compact text of a tree, the messages of a log file, and work
// done where no packet can leave the machine.
#ifndef KVT_CONF_TEST_SUPPORT_H
#define KVT_CONF_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BaseTestSupport.h"
#include "KVTBaseConfParse.h"

namespace kvt::test {

// Writes content to path and gives it mode (whatever the umask).
void WriteConf(const std::string &path, const std::string &content, unsigned mode = 0644);

// The tree below cs as text: a pair is attr, its operator and value, then
// ';'; a section is name1, ' ' name2 when it has one, and its children in
// braces. "" for a null section.
std::string TreeText(const KVT_BASE_CONF_SECTION *cs);

// The lines of a log file without their time: "[ERROR] text" and so on.
std::vector<std::string> LogMessages(const std::string &content);

// True when one of the log's messages equals message.
bool HasMessage(const std::string &content, const std::string &message);

// Runs body in a child process inside a network namespace of its own, where
// name lookups cannot reach any outside server. Answers the child's status;
// 99 when the namespace cannot be made.
int RunWithoutNetwork(const std::function<int()> &body);

// A scratch directory with the log written into it at the debug level, and
// the configuration tree a test read (released at the end).
class ConfTest : public ::testing::Test {
protected:
    ConfTest();
    ~ConfTest() override;

    // Writes content to the file f.cfg of the directory and reads it.
    KVT_BASE_CONF_SECTION *Read(const std::string &content);
    std::string Path() const { return dir_ / "f.cfg"; }
    bool Logged(const std::string &message) const { return HasMessage(log_.Content(), message); }
    std::string Log() const { return log_.Content(); }

    TempDir dir_;
    LogToFile log_;
    KVT_BASE_CONF_SECTION *tree_ = nullptr;
};

} // namespace kvt::test

#endif
