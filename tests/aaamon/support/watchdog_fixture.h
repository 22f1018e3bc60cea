// kvtaaamon run as a child in debug mode (-X) with an interval of one
// second in a scratch install directory: command scripts record the stop,
// start and mail commands, the EAP probe runs the rad_eap_test stand-in.
#ifndef KVT_TEST_WATCHDOG_FIXTURE_H
#define KVT_TEST_WATCHDOG_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BaseTestSupport.h"
#include "program_process.h"

namespace kvt::aaamontest {

// kvtaaamon as built, and the rad_eap_test stand-in it runs.
extern const std::string kProgram;
extern const std::string kEapProgram;

// The watchdog's loop lines the tests wait for.
extern const std::string kAlive;
extern const std::string kRetry2;
extern const std::string kRetry3;
extern const std::string kRestart;

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override;

    // The path of the command script of that name ("stop", "start", "mail").
    std::string Script(const std::string &name) const;

    // etc/dictionary naming the client library's dictionary.
    void WriteDictionary() const;

    // Writes the configuration, the test's own lines first (the first pair
    // of a key is the one bound), and answers its path.
    std::string Config(const std::string &own) const;

    // Starts the watchdog on the configuration with env set for it (and
    // for the programs it runs).
    std::unique_ptr<kvt::progtest::Process> Start(const std::string &config,
                                                  std::map<std::string, std::string> env = {});

    // Stops the watchdog as an operator would; it ends with status 0.
    static void Stop(kvt::progtest::Process &child);

    // The argument lists the recording rad_eap_test got, one per run.
    std::vector<std::vector<std::string>> EapRuns() const;

    kvt::test::TempDir temp_;
    const std::string dir_ = temp_.Path();
    std::string calls_;  // the command scripts' record
};

// value as a double-quoted text of the configuration file (backslash
// escapes for the backslash, the double quote and the newline).
std::string ConfigText(const std::string &value);

// Lines of out that begin with one of the watchdog's loop texts, in order.
std::vector<std::string> LoopLines(const std::string &out);

} // namespace kvt::aaamontest

#endif
