/*
 * spawn_with_output starts a program by PATH lookup with its standard output sent to a pipe and
 * hands back the pid and read end. run_program builds on it, reading until end of file and then
 * waiting for the exit status. The caller of spawn_with_output owns the read end and the child.
 */
#include "run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets the child inherit the test's environment, including any clock variable a ScopedEnv set.
extern char **environ;

namespace kvt::test {

Spawned spawn_with_output(const std::vector<std::string> &argv) {
  Spawned child;
  int pipe_fds[2];
  // Empty argv or a failed pipe returns the default Spawned, pid -1.
  if (argv.empty() || pipe(pipe_fds) != 0) return child;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the write end becomes standard output and the read end is closed.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char *> args;
  // posix_spawnp takes non-const strings; they point into argv, which outlives the call.
  for (const auto &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read would never see end of file.
  close(pipe_fds[1]);
  if (child.pid < 0)
    close(pipe_fds[0]);
  else
    child.out = pipe_fds[0];
  return child;
}

ProgramOutput run_program(const std::vector<std::string> &argv) {
  ProgramOutput result;
  const Spawned child = spawn_with_output(argv);
  if (child.pid < 0) return result;
  char buffer[4096];
  // Reads until end of file (0) or an error (-1).
  for (ssize_t got; (got = read(child.out, buffer, sizeof buffer)) > 0;) result.out.append(buffer, got);
  close(child.out);
  int status = 0;
  // A child killed by a signal leaves exit_status at -1.
  if (waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace kvt::test
