/*
 * Starts programs under test with posix_spawn, sending their standard output and error to
 * per-child files in a test directory, and lets tests signal them, poll for their end with a
 * deadline and read what they wrote. Child keeps the pid and, once waitpid has reaped it, the
 * cached end; Run chains construction, Wait, Out and Err into one call and reports a gtest failure
 * on timeout. The free helpers share the same 20 ms polling style, build test directories and
 * files, count and split text, and open loopback sockets.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace kvt::childtest {

namespace {

// Decodes a waitpid status: a normal exit fills status, a death by signal fills signal, and any
// other status leaves the defaults (exited false, status -1, signal 0).
Ended EndOf(int status)
{
    Ended end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

// This process's environment with env laid over it.
std::vector<std::string> Environment(const std::map<std::string, std::string> &env)
{
    // A std::map holds the merge, so a key in env replaces the inherited value and the result
    // comes out sorted by name.
    std::map<std::string, std::string> all;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t eq = text.find('=');
        // Entries without '=' are dropped; only the first '=' splits, so "A=b=c" gives key A and
        // value "b=c".
        if (eq != std::string::npos) {
            all[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    for (const auto &[key, value] : env) {
        all[key] = value;
    }
    std::vector<std::string> out;
    for (const auto &[key, value] : all) {
        out.push_back(key + "=" + value);
    }
    return out;
}

} // namespace

Child::Child(const std::vector<std::string> &argv, const std::string &dir,
             const std::map<std::string, std::string> &env)
{
    // The counter makes file names unique within this test process: with dir "/tmp/t", the first
    // Child writes /tmp/t/child1.out and /tmp/t/child1.err, the next child2.*.
    static int serial = 0;
    const std::string base = dir + "/child" + std::to_string(++serial);
    out_ = base + ".out";
    err_ = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the new process before the program starts: stdin is /dev/null, and
    // stdout and stderr are truncated owner-only files, so each Child's files hold only its own
    // output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const auto &arg : argv) {
        // The pointers point into argv's strings, so argv must stay alive and unchanged until
        // posix_spawn returns.
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> environment = Environment(env);
    std::vector<char *> envp;
    for (auto &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // posix_spawn does no PATH search, so argv[0] must be a path; an empty argv or a failed spawn
    // leaves pid_ at -1, which started(), Signal, Wait and the destructor all treat as nothing to
    // do.
    if (argv.empty() || posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child()
{
    // Killing and then reaping keeps a test that gives up early from leaving the program running
    // or a zombie behind.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        Wait(10);
    }
}

void Child::Signal(int sig) const
{
    if (pid_ > 0 && !ended_) {
        kill(pid_, sig);
    }
}

std::optional<Ended> Child::Wait(double seconds)
{
    // A reaped pid cannot be waited on again, so a known end is returned from the cache; a child
    // that never started yields nullopt.
    if (ended_ || pid_ <= 0) {
        return ended_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The do-while polls at least once, so Wait(0) still reports a child that has already ended.
    do {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = EndOf(status);
            return ended_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::string Child::Out() const
{
    return ReadFile(out_);
}

std::string Child::Err() const
{
    return ReadFile(err_);
}

Outcome Run(const std::vector<std::string> &argv, const std::string &dir, const std::map<std::string, std::string> &env,
            double timeout)
{
    Child child(argv, dir, env);
    Outcome outcome;
    // On timeout outcome.end keeps its defaults; the output read below is whatever was written so
    // far, and the Child destructor then kills the program.
    if (const auto end = child.Wait(timeout)) {
        outcome.end = *end;
    } else {
        ADD_FAILURE() << argv[0] << " did not end within " << timeout << " s";
    }
    outcome.out = child.Out();
    outcome.err = child.Err();
    return outcome;
}

bool WaitUntil(const std::function<bool()> &cond, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // cond is asked once more at the deadline, so a condition that turns true during the
            // last sleep still counts.
            return cond();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string MakeTestDir(const std::string &name)
{
    const char *root = getenv("KVT_TEST_DIR");
    // An empty KVT_TEST_DIR counts as unset; for name "probe" in process 4242 the path is
    // /tmp/probe.4242, and remove_all first clears what an earlier run left there.
    std::string path = std::string(root != nullptr && *root != '\0' ? root : "/tmp") + "/" + name + "." +
                       std::to_string(getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields no characters, so the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &text, int mode)
{
    {
        // The inner block closes the stream, flushing text to disk before the mode changes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

int CountOf(const std::string &text, const std::string &part)
{
    int count = 0;
    // Matches do not overlap and an empty part counts 0: CountOf("aaaa", "aa") is 2, because the
    // search resumes after each match.
    for (size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line without a newline is still returned, and a trailing newline adds no empty line:
    // "a\n\nb\n" gives "a", "", "b".
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int BindLoopback(int type, int *port)
{
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel choose the port; getsockname then reads the chosen one
    // back.
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    if (port != nullptr) {
        *port = ntohs(address.sin_port);
    }
    return fd;
}

std::string ServiceEnv(const char *name)
{
    const char *value = getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: start the test services (scripts/services) and source env.sh";
        // An empty string is returned after the failure, so the test goes on and reports its
        // further failures too.
        return "";
    }
    return value;
}

} // namespace kvt::childtest
