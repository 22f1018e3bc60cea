/*
 * Sets up a scratch install directory for each watchdog test and runs the watchdog program there
 * as a child process. SetUp must run first. It makes etc and log and writes the stop, start and
 * mail scripts, each of which appends its words and a seconds.nanoseconds timestamp to calls_.
 * Config writes a configuration naming those scripts, Start launches the program on it with the
 * mail and EAP record paths in its environment, and Stop ends it with SIGTERM. Afterwards EapRuns
 * reads back the recorded EAP argument lists, and LoopLines filters the program's output.
 */
#include "watchdog_fixture.h"

#include <csignal>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "service_support.h"

namespace kvt::aaamontest {

using kvt::progtest::Process;
using kvt::svctest::Lines;
using kvt::test::ReadFile;
using kvt::test::WriteFile;

// The tests match these exact output lines, so a change to the watchdog's wording must be made
// here too.
const std::string kAlive = "KVTAaaMonDoServe(): Check AAAD Server[Alive]";
const std::string kRetry2 = "KVTAaaMonDoServe(): Failed send radius auth packet, Retry authenticate 2th time.";
const std::string kRetry3 = "KVTAaaMonDoServe(): Failed send radius auth packet, Retry authenticate 3th time.";
const std::string kRestart = "KVTAaaMonDoServe(): Failed send radius auth packet, AAAD server will be restart.";

// Both paths come from macros the build defines.
const std::string kProgram = KVT_AAAMON_UNDER_TEST;
const std::string kEapProgram = KVT_RAD_EAP_TEST;

namespace {

// A command script: owner only, executable.
void WriteScript(const std::string &path, const std::string &text)
{
    WriteFile(path, text);
    // Mode 0700 gives the owner read, write and execute, so the watchdog can run the script
    // directly by its path.
    chmod(path.c_str(), 0700);
}

} // namespace

void Watchdog::SetUp()
{
    std::filesystem::create_directories(dir_ + "/etc");
    std::filesystem::create_directories(dir_ + "/log");
    calls_ = dir_ + "/calls";
    // Each command script records its name, its words and the time.
    for (const char *name : {"stop", "start"}) {
        // Stop and start record every argument with $*. Mail records only its first argument, then
        // appends the contents of the file named by its second argument and a blank line.
        WriteScript(Script(name),
                    "#!/bin/sh\necho \"" + std::string(name) + " $* $(date +%s.%N)\" >> " + calls_ + "\n");
    }
    WriteScript(Script("mail"), "#!/bin/sh\necho \"mail $1 $(date +%s.%N)\" >> " + calls_ + "\ncat \"$2\" >> " +
                                    calls_ + "\necho >> " + calls_ + "\n");
}

std::string Watchdog::Script(const std::string &name) const
{
    return dir_ + "/" + name + ".sh";
}

void Watchdog::WriteDictionary() const
{
    WriteFile(dir_ + "/etc/dictionary",
              "$INCLUDE " + kvt::svctest::ServiceEnv("KVT_RADIUS_DICT_DIR") + "/dictionary\n");
}

// Own lines go before the defaults, and the first pair of a key is the one bound, so a test
// overrides any default by naming it. The user and group are those of the test process, so the
// child runs as the same account.
std::string Watchdog::Config(const std::string &own) const
{
    const struct passwd *user = getpwuid(getuid());
    const struct group *group = getgrgid(getgid());
    const std::string path = dir_ + "/kvtaaamon.cfg";
    kvt::progtest::WriteConfig(path, own + "interval_time = 1\n"
                                           "install_path = \"" + dir_ + "\"\n"
                                           "user = " + std::string(user->pw_name) + "\n"
                                           "group = " + std::string(group->gr_name) + "\n"
                                           "radius_stop_script = \"" + Script("stop") + "\"\n"
                                           "radius_startup_script = \"" + Script("start") + "\"\n"
                                           "rad_eap_test_prog = \"" + kEapProgram + "\"\n");
    return path;
}

std::unique_ptr<Process> Watchdog::Start(const std::string &config, std::map<std::string, std::string> env)
{
    // The map is taken by value, so adding these two keys never changes the caller's map.
    env["KVT_TEST_MAIL_FILE"] = dir_ + "/mail.txt";
    env["KVT_EAP_RECORD"] = dir_ + "/eap.record";
    // The variables are set only while this scope lives, which covers the spawn, so the child
    // inherits them and passes them on to the programs it runs.
    const kvt::svctest::ScopedEnv scoped(env);
    auto child = std::make_unique<Process>(std::vector<std::string>{kProgram, "-X", "-f", config}, dir_);
    EXPECT_GT(child->pid(), 0);
    return child;
}

void Watchdog::Stop(Process &child)
{
    child.Signal(SIGTERM);
    // Waits at most 10 seconds. A child that is still running fails the assertion, and the test
    // returns at once.
    const auto end = child.Wait(10);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->status, 0);
    const std::string out = child.Out();
    EXPECT_NE(out.find("KVTAaaMonHandler(): *******[Receive KILL[15] signal]*******\nAAAMON Process stop..\n"),
              std::string::npos)
        << out;
}

std::vector<std::vector<std::string>> Watchdog::EapRuns() const
{
    // The first run starts open. "arg: " lines add to the open run, and "end" closes it and opens
    // the next. The last run is always open and unfinished, so it is dropped. For example, "arg:
    // -H", "arg: h", "end", "arg: -H" gives {{"-H","h"}}. A missing or empty record leaves no
    // runs.
    std::vector<std::vector<std::string>> runs(1);
    for (const std::string &line : Lines(ReadFile(dir_ + "/eap.record"))) {
        if (line == "end") {
            runs.emplace_back();
        } else if (line.rfind("arg: ", 0) == 0) {
            runs.back().push_back(line.substr(5));
        }
    }
    runs.pop_back();
    return runs;
}

// For example, the value a"b followed by a newline becomes "a\"b\n", with a literal backslash-n in
// place of the newline.
std::string ConfigText(const std::string &value)
{
    std::string text = "\"";
    for (const char c : value) {
        // The newline is handled first and skips the generic escape, so it becomes a two-character
        // escape rather than a backslash followed by a raw newline.
        if (c == '\n') {
            text += "\\n";
            continue;
        }
        if (c == '\\' || c == '"') {
            text += '\\';
        }
        text += c;
    }
    return text + "\"";
}

std::vector<std::string> LoopLines(const std::string &out)
{
    std::vector<std::string> lines;
    for (const std::string &line : Lines(out)) {
        // The prefix is matched only at the start of the line, so lines that merely contain the
        // text elsewhere are left out.
        if (line.rfind("KVTAaaMonDoServe(): ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace kvt::aaamontest
