/*
 * Runs each program under test as a child through posix_spawn, with standard input from /dev/null
 * and standard output and error in numbered files of the test's directory. Ends are found by
 * polling waitpid without blocking until a deadline, and a Process caches its end so the reaped
 * child is never waited for twice. A Process still running when it goes is killed and reaped.
 * CommandScript writes a shell script that appends each call's words to a calls file, which Calls
 * reads back.
 */
#include "program_process.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "BaseTestSupport.h"

extern char **environ;

namespace kvt::progtest {

namespace {

Ended EndedOf(int status)
{
    Ended end;
    end.exited = WIFEXITED(status);
    // A process ended by a signal has status -1; one that exited has signal 0.
    end.status = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// Numbers the processes of this test process, so each gets its own files in a shared directory
// (dir/process1.out, dir/process2.out, …).
int next_process = 0;

} // namespace

std::string Program(const std::string &name)
{
    return std::string(KVT_PROGRAM_DIR) + "/" + name;
}

Process::Process(const std::vector<std::string> &argv, const std::string &dir)
{
    const std::string tag = dir + "/process" + std::to_string(++next_process);
    out_ = tag + ".out";
    err_ = tag + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    // args[0] is used as the path itself, with no search of PATH, and the child gets this
    // process's environment. The pointers in args point into argv's strings and are needed only
    // during this call. On failure pid_ stays -1, so Signal, Wait and the destructor do nothing
    // and Wait answers nullopt.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process()
{
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        // Reaping after the kill leaves no zombie behind.
        waitpid(pid_, nullptr, 0);
    }
}

void Process::Signal(int sig) const
{
    if (pid_ > 0 && !ended_) {
        kill(pid_, sig);
    }
}

std::optional<Ended> Process::Wait(double seconds)
{
    if (!ended_ && pid_ > 0) {
        // Once set, ended_ is answered as it is, because the child is already reaped.
        ended_ = WaitPid(pid_, seconds);
    }
    return ended_;
}

std::string Process::Out() const
{
    return test::ReadFile(out_);
}

std::string Process::Err() const
{
    return test::ReadFile(err_);
}

Outcome RunProgram(const std::vector<std::string> &argv, const std::string &dir, double timeout)
{
    Process process(argv, dir);
    Outcome run;
    // After a timeout, end keeps its defaults (exited false, status -1, signal 0), and the
    // destructor kills the child after its output is read.
    if (const std::optional<Ended> end = process.Wait(timeout)) {
        run.end = *end;
    }
    run.out = process.Out();
    run.err = process.Err();
    return run;
}

void BecomeSubreaper()
{
    // Orphaned descendants are then reparented to this process, so WaitAnyDescendant can reap
    // them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::optional<Ended> WaitAnyDescendant(double seconds)
{
    return WaitPid(-1, seconds);
}

std::optional<Ended> WaitPid(pid_t pid, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        // WNOHANG makes got 0 while the child still runs; pid -1 takes any child.
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got > 0 && (pid == -1 || got == pid)) {
            return EndedOf(status);
        }
        // A negative answer, such as when there is no child left to wait for, ends the wait at
        // once instead of polling until the deadline. The deadline is checked after a poll, so
        // seconds 0 still polls once.
        if (got < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool WaitUntil(const std::function<bool()> &cond, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // cond is asked once more at the deadline, so a condition that became true during the
            // last sleep still counts.
            return cond();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void WriteConfig(const std::string &path, const std::string &text)
{
    test::WriteFile(path, text);
    // The owner-only permission is set after the text is written.
    chmod(path.c_str(), 0600);
}

int CountOf(const std::string &text, const std::string &part)
{
    // An empty part would be found at every place without moving on.
    if (part.empty()) {
        ADD_FAILURE() << "CountOf() needs a part of at least one character";
        return 0;
    }
    int count = 0;
    // The search goes on past the whole match, so "aa" in "aaaa" counts 2, not 3.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

CommandScript::CommandScript(const std::string &dir) : dir_(dir), script_(dir + "/command.sh")
{
    // One line per call: the words separated by the unit separator (0x1f).
    test::WriteFile(script_, "#!/bin/sh\n"
                             "dir=$(dirname \"$0\")\n"
                             "line=''\n"
                             "for a in \"$@\"; do line=\"$line$a$(printf '\\037')\"; done\n"
                             "printf '%s\\n' \"$line\" >> \"$dir/calls\"\n"
                             "if [ -f \"$dir/slow\" ] && [ \"$1\" = \"$(cat \"$dir/slow\")\" ]; then\n"
                             "  : > \"$dir/slow.started\"; sleep 2\n"
                             "fi\n"
                             "case \"$1\" in 127.*) exit 0;; *) exit 1;; esac\n");
    chmod(script_.c_str(), 0700);
}

void CommandScript::Slow(const std::string &word) const
{
    test::WriteFile(dir_ + "/slow", word);
}

bool CommandScript::SlowStarted() const
{
    return test::Exists(dir_ + "/slow.started");
}

std::vector<std::vector<std::string>> CommandScript::Calls() const
{
    std::istringstream in(test::ReadFile(dir_ + "/calls"));
    std::vector<std::vector<std::string>> calls;
    // The script ends every word with 0x1f, and getline drops that trailing separator, so
    // "a\x1fb\x1f" gives {"a","b"} and a call with no words gives an empty list.
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words;
        std::istringstream fields(line);
        for (std::string word; std::getline(fields, word, '\037');) {
            words.push_back(word);
        }
        calls.push_back(words);
    }
    return calls;
}

} // namespace kvt::progtest
