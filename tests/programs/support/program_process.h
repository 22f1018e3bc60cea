// The programs under test run as child processes: their streams go to
// files, their ends are waited for with a time limit, and daemons that
// detach are reaped here too (this process is their subreaper).
#ifndef KVT_TEST_PROGRAM_PROCESS_H
#define KVT_TEST_PROGRAM_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvt::progtest {

// The built program of that name (kvtnaschk, kvtotpmon, kvtrdbsync).
std::string Program(const std::string &name);

// How a process ended.
struct Ended {
    bool exited = false;  // true: status is its exit status; false: signal ended it
    int status = -1;
    int signal = 0;
};

// One program started as a child, its standard output and error in files
// of dir. The destructor kills it when it still runs.
class Process {
public:
    Process(const std::vector<std::string> &argv, const std::string &dir);
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    pid_t pid() const { return pid_; }
    void Signal(int sig) const;
    // Waits up to seconds; nullopt when it still runs then.
    std::optional<Ended> Wait(double seconds);
    std::string Out() const;
    std::string Err() const;

private:
    pid_t pid_ = -1;
    std::optional<Ended> ended_;
    std::string out_, err_;
};

// A program run to its end (killed after timeout seconds).
struct Outcome {
    Ended end;
    std::string out, err;
};
Outcome RunProgram(const std::vector<std::string> &argv, const std::string &dir, double timeout = 30);

// Makes this process the parent of its orphaned descendants, so detached
// daemons can be waited for.
void BecomeSubreaper();

// Waits for a descendant by pid up to seconds; nullopt when it still runs.
std::optional<Ended> WaitPid(pid_t pid, double seconds);

// Waits for whichever descendant ends first (a daemon whose pid is not
// known); nullopt when none ends within seconds.
std::optional<Ended> WaitAnyDescendant(double seconds);

// Polls cond every 20 ms up to seconds. Returns its last answer.
bool WaitUntil(const std::function<bool()> &cond, double seconds);

// Writes a configuration file readable by its owner only.
void WriteConfig(const std::string &path, const std::string &text);

// Number of occurrences of part in text, none overlapping. An empty part
// is the caller's error: a test failure, and 0.
int CountOf(const std::string &text, const std::string &part);

// A stand-in for outside commands (the NAS check, the OTP server's start
// and stop): records the words of each call and exits 0 when its first word
// begins with "127.", else 1. A call whose first word equals Slow(word)'s
// marks that it started and takes 2 seconds.
class CommandScript {
public:
    explicit CommandScript(const std::string &dir);
    const std::string &path() const { return script_; }
    void Slow(const std::string &word) const;
    bool SlowStarted() const;
    // Every call so far, its words in order.
    std::vector<std::vector<std::string>> Calls() const;

private:
    std::string dir_, script_;
};

} // namespace kvt::progtest

#endif
