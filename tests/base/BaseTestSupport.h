// Helpers of the base library tests: scratch directories, whole-file reads,
// work done in a forked child, and a log pointed at a scratch file.
#ifndef KVT_BASE_TEST_SUPPORT_H
#define KVT_BASE_TEST_SUPPORT_H

#include <functional>
#include <string>

namespace kvt::test {

// A fresh directory under $KVT_TEST_DIR (or /tmp), removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &content);
bool Exists(const std::string &path);
unsigned ModeOf(const std::string &path);  // permission bits, -1u when missing
void SetAgeInDays(const std::string &path, int days);

// Runs body in a forked child (with a time limit) and answers its exit status,
// or 128 + the signal that ended it. Gtest assertions in body do not count:
// report through the status or through files.
int RunInChild(const std::function<int()> &body, unsigned timeoutSeconds = 30);

// The ctime form of a time (24 characters, no newline).
std::string CtimeOf(long seconds);

// Pins TZ for tests that format local times.
void PinTimeZone();

// Points the error log at a file for one test and puts it back afterwards.
class LogToFile {
public:
    LogToFile(const std::string &file, int level, int sizeMb = 0);
    ~LogToFile();
    LogToFile(const LogToFile &) = delete;
    LogToFile &operator=(const LogToFile &) = delete;
    std::string Content() const { return ReadFile(file_); }

private:
    std::string file_;
};

} // namespace kvt::test

#endif
