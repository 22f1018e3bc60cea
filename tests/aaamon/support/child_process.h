// Programs under test run as child processes with their standard output and
// error in files; the tests wait for what they print, signal them and wait
// for their end with a time limit.
#ifndef KVT_TEST_CHILD_PROCESS_H
#define KVT_TEST_CHILD_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvt::childtest {

// How a process ended.
struct Ended {
    bool exited = false;  // true: status is its exit status; false: signal ended it
    int status = -1;
    int signal = 0;
};

// One program started with argv (argv[0] a path) and env added to this
// process's environment. The destructor kills it when it still runs.
class Child {
public:
    Child(const std::vector<std::string> &argv, const std::string &dir,
          const std::map<std::string, std::string> &env = {});
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return pid_ > 0; }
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
Outcome Run(const std::vector<std::string> &argv, const std::string &dir,
            const std::map<std::string, std::string> &env = {}, double timeout = 30);

// Polls cond every 20 ms up to seconds. Returns its last answer.
bool WaitUntil(const std::function<bool()> &cond, double seconds);

// A new empty directory under KVT_TEST_DIR (or /tmp) named after the test.
std::string MakeTestDir(const std::string &name);

std::string ReadFile(const std::string &path);
// Writes text to path with mode (configuration files: owner only).
void WriteFile(const std::string &path, const std::string &text, int mode = 0600);

// Number of occurrences of part in text.
int CountOf(const std::string &text, const std::string &part);

// The lines of text (without their newlines).
std::vector<std::string> Lines(const std::string &text);

// A socket of type (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 on a port
// the system picks; *port gets that port when port is not null.
int BindLoopback(int type, int *port);

// The value of an environment variable the services script exports; a test
// failure (never a skip) when it is missing.
std::string ServiceEnv(const char *name);

} // namespace kvt::childtest

#endif
