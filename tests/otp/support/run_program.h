// Runs outside programs without a shell and collects what they print.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kvt::test {

struct Spawned {
  pid_t pid = -1;  // -1 when it could not be started
  int out = -1;    // read end of its standard output
};

// Starts argv[0] (looked up on PATH) with its standard output into a pipe.
Spawned spawn_with_output(const std::vector<std::string> &argv);

struct ProgramOutput {
  int exit_status = -1;  // -1 when it could not be started or did not exit normally
  std::string out;
};

// Runs argv[0] to its end.
ProgramOutput run_program(const std::vector<std::string> &argv);

}  // namespace kvt::test
