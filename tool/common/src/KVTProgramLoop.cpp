// The daemons' loop: the pause between passes, the once-a-day clean-up of
// rotated log files, and the restart commands run through the shell.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseMisc.h"
#include "KVTBaseString.h"
#include "KVTBaseTime.h"
#include "KVTProgram.h"
#include "KVTProgramState.h"

namespace {

constexpr int kDateLength = 8;         // "%Y%m%d"
constexpr int kCommandPauseSeconds = 3;  // after each restart command that ran
constexpr int kShellCannotRun = 127;      // command not found
constexpr int kShellCannotExecute = 126;  // found, not executable
constexpr int kShellSignalBase = 128;     // 128 + n: ended by signal n

} // namespace

void KVTProgramLoopPause(void)
{
    const KVT_PROGRAM_DAEMON_CONFIG *config = kvt_program_state.daemon;
    if (config == nullptr) {
        return;
    }
    KVTBaseMiscSleep(config->interval_time, 0);
    char today[20] = {};
    KVTBaseTimeGetCurTimeFmt(today, sizeof today, "%Y%m%d");
    KVTProgramDailyCleanUp(today);
}

int KVTProgramDailyCleanUp(const char *today)
{
    KVTProgramState &state = kvt_program_state;
    if (state.daemon == nullptr || today == nullptr ||
        strncmp(today, state.current_date, kDateLength) == 0) {
        return 0;
    }
    KVTBaseStringNCpy(state.current_date, today, sizeof state.current_date);
    // Rotated files are "<debug_file>.<time stamp>" beside the log file; the
    // log file itself never matches. A name without a directory is skipped
    // rather than cleaning wherever the daemon happens to run.
    const std::string file = state.daemon->debug_file != nullptr ? state.daemon->debug_file : "";
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash + 1 >= file.size()) {
        return 0;
    }
    const std::string directory = slash == 0 ? "/" : file.substr(0, slash);
    const std::string pattern = file.substr(slash + 1) + ".*";
    KVTBaseErrLogCleanUp(directory.c_str(), pattern.c_str(), state.daemon->debug_keep_save_days);
    return 1;
}

int KVTProgramRunCommand(const char *function, const char *command)
{
    const int result = system(command);
    if (result == -1 || (WIFEXITED(result) && WEXITSTATUS(result) == kShellCannotRun)) {
        perror("system");
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s(): FAIL, retcode[%d], [%s]", function, result, command);
        return -1;
    }
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO, "%s(): SUCCESS, [%s]", function, command);
    KVTBaseMiscSleep(kCommandPauseSeconds, 0);
    return 0;
}

int KVTProgramCheckCommandRan(int system_result)
{
    if (system_result == -1 || !WIFEXITED(system_result)) {  // not run, or ended by a signal
        return 0;
    }
    const int status = WEXITSTATUS(system_result);
    return status == kShellCannotRun || status == kShellCannotExecute || status > kShellSignalBase ? 0 : 1;
}

std::string KVTProgramCommandStatus(int system_result)
{
    if (system_result == -1) {
        return "not started";
    }
    if (WIFSIGNALED(system_result)) {
        return "signal " + std::to_string(WTERMSIG(system_result));
    }
    return "exit status " + std::to_string(WEXITSTATUS(system_result));
}

int KVTProgramShellCommand(char *out, int size, const char *command, std::initializer_list<const char *> words)
{
    if (out == nullptr || size < 1) {
        return -1;
    }
    std::string line = command != nullptr ? command : "";
    for (const char *word : words) {
        std::string quoted(static_cast<size_t>(size), '\0');
        if (KVTBaseStringShellQuote(quoted.data(), word, size) < 0) {
            out[0] = '\0';
            return -1;
        }
        line += ' ';
        line += quoted.c_str();
    }
    if (line.size() >= static_cast<size_t>(size)) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, line.c_str(), line.size() + 1);
    return static_cast<int>(line.size());
}
