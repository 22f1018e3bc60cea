// Start-up of the daemons and tools: command line, tables, configuration,
// log, single-instance test, user switch, daemonising, dump and handlers.
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "KVTBaseBit.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseMisc.h"
#include "KVTBaseTime.h"
#include "KVTProgram.h"
#include "KVTProgramState.h"

KVTProgramState kvt_program_state;

namespace {

constexpr int kDebugLevel = KVT_BASE_ERR_LOG_LEVEL_DEBUG;

// How the command line is read; the daemons and the tools differ only here.
struct OptionRules {
    const char *progname;
    const char *const *usage;
    const char *optstring;
    bool usage_on_unknown;
    int *level_field;  // set to the debug level by -X
    int (*option)(int letter, const char *value);
};

[[noreturn]] void PrintUsage(const char *const *lines)
{
    for (const char *const *line = lines; *line != nullptr; ++line) {
        printf("%s\n", *line);
    }
    fflush(stdout);
    exit(0);
}

// Reads the options; answers the -f path ("" without one). -X sets the debug
// level and points the log at standard output at once.
std::string ReadOptions(const OptionRules &rules, int argc, char **argv)
{
    std::string path;
    for (int letter; (letter = getopt(argc, argv, rules.optstring)) != -1;) {
        switch (letter) {
        case 'X':
            *rules.level_field = kDebugLevel;
            KVTBaseErrLogConfInit(rules.progname, KVT_BASE_ERR_LOG_DEST_STDOUT, kDebugLevel, nullptr, 0, nullptr, 0,
                                  nullptr, 0);
            kvt_program_state.debug = true;
            break;
        case 'f':
            path = optarg;  // a later -f replaces an earlier one
            break;
        case 'h':
            PrintUsage(rules.usage);
        default:
            if (rules.option != nullptr && letter != '?' && rules.option(letter, optarg) != 0) {
                break;
            }
            if (rules.usage_on_unknown) {
                PrintUsage(rules.usage);
            }
            break;
        }
    }
    return path;
}

// Tables, then the configuration; a file that cannot be read or bound ends
// the process before any log set-up other than -X's.
KVT_BASE_CONF_SECTION *ReadConfiguration(std::string path, const char *default_config,
                                         KVT_BASE_CONF_SECTION *(*read_config)(const char *))
{
    KVTBaseBitInit();
    KVTBaseMemoryInit();
    if (path.empty()) {
        path = default_config;
    }
    KVT_BASE_CONF_SECTION *tree = read_config(path.c_str());
    if (tree == nullptr) {
        fprintf(stderr, "\nCan't read config file[%s]\n", path.c_str());
        exit(1);
    }
    return tree;
}

// Values that would make the loop spin or the clean-up misbehave.
int CheckDaemonConfig(const KVT_PROGRAM_DAEMON_CONFIG *config)
{
    int result = 0;
    if (config->interval_time < 1) {
        result = KVTProgramRefuseSetting("interval_time[%d] must be at least 1 second", config->interval_time);
    }
    if (config->debug_keep_save_days < 0) {
        result = KVTProgramRefuseSetting("debug_keep_save_days[%d] must not be negative",
                                         config->debug_keep_save_days);
    }
    if (config->pid_file == nullptr || config->pid_file[0] == '\0') {
        result = KVTProgramRefuseSetting("pid_file must not be empty");
    }
    return result;
}

void RefuseOrGoOn(int result, KVT_BASE_CONF_SECTION **tree)
{
    if (result != 0) {
        KVTBaseConfSectionFree(tree);
        exit(1);
    }
}

// 1 when the pid file names a running process other than this one.
bool AlreadyRunning(const char *pid_file)
{
    if (access(pid_file, F_OK) != 0) {
        return false;  // no pid file: nothing to read, nothing to report
    }
    const int pid = KVTBaseMiscGetPidFromFile(pid_file);
    return pid != -1 && pid != getpid() && KVTBaseMiscExistProcess(pid) == 1;
}

} // namespace

KVT_BASE_CONF_SECTION *KVTProgramReadConfigFile(const char *path, const KVT_BASE_CONF_PARSER *table)
{
    KVT_BASE_CONF_SECTION *tree = KVTBaseConfRead(nullptr, 0, path, nullptr, nullptr);
    if (tree != nullptr && KVTBaseConfSectionParse(tree, tree, nullptr, table) != 0) {
        KVTBaseConfSectionFree(&tree);
    }
    return tree;
}

int KVTProgramRefuseSetting(const char *fmt, ...)
{
    char line[2048];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s: refused setting: %s", kvt_program_state.progname, line);
    fprintf(stderr, "%s: refused setting: %s\n", kvt_program_state.progname, line);
    return -1;
}

int KVTProgramDebugMode(void)
{
    return kvt_program_state.debug ? 1 : 0;
}

KVT_BASE_CONF_SECTION *KVTProgramDaemonStart(const KVTProgramDaemon *daemon, int argc, char **argv)
{
    KVTProgramState &state = kvt_program_state;
    KVT_PROGRAM_DAEMON_CONFIG *config = daemon->config;
    state.progname = daemon->progname;
    KVTBaseTimeGetCurTimeFmt(state.current_date, sizeof state.current_date, "%Y%m%d");

    const OptionRules rules{daemon->progname, daemon->usage, "f:X", true, &config->debug_level, nullptr};
    const std::string path = ReadOptions(rules, argc, argv);
    KVT_BASE_CONF_SECTION *tree = ReadConfiguration(path, daemon->default_config, daemon->read_config);
    state.daemon = config;

    // In debug mode the log stays on standard output at the debug level.
    if (!state.debug) {
        KVTBaseErrLogConfInit(daemon->progname, KVT_BASE_ERR_LOG_DEST_FILES, config->debug_level, config->debug_file,
                              config->debug_file_size, nullptr, 0, nullptr, 0);
    }
    int checked = CheckDaemonConfig(config);
    if (daemon->check_config != nullptr && daemon->check_config() != 0) {
        checked = -1;
    }
    RefuseOrGoOn(checked, &tree);

    if (AlreadyRunning(config->pid_file)) {
        fprintf(stderr, "\n%s process already started\n", daemon->progname);
        KVTBaseConfSectionFree(&tree);
        exit(0);
    }
    if (daemon->switch_user) {
        KVTBaseMiscSwitchUserGroup(config->user, config->group);  // a failure is logged; start-up goes on
    }
    if (!state.debug) {
        if (KVTBaseMiscDoDaemonize() != 0) {
            KVTBaseConfSectionFree(&tree);
            exit(1);
        }
        KVTBaseMiscPutPidToFile(config->pid_file, static_cast<int>(getpid()));  // a failure is logged
    }

    KVTProgramDumpHeader(daemon->dump_rule_width);
    daemon->dump_config();
    KVTProgramDumpFooter(daemon->dump_rule_width);

    signal(SIGTERM, daemon->handler);
    signal(SIGSEGV, daemon->handler);
    return tree;
}

KVT_BASE_CONF_SECTION *KVTProgramToolStart(const KVTProgramTool *tool, int argc, char **argv)
{
    KVTProgramState &state = kvt_program_state;
    state.progname = tool->progname;

    const OptionRules rules{tool->progname, tool->usage, tool->optstring, tool->usage_on_unknown, tool->log_level,
                            tool->option};
    const std::string path = ReadOptions(rules, argc, argv);
    KVT_BASE_CONF_SECTION *tree = ReadConfiguration(path, tool->default_config, tool->read_config);

    std::string log_file = std::string(*tool->install_path != nullptr ? *tool->install_path : "") + "/log/" +
                           tool->log_file_name;
    if (tool->daily_log_file) {
        char today[20] = {};
        KVTBaseTimeGetCurTimeFmt(today, sizeof today, "%Y%m%d");
        log_file += std::string(".") + today;
    }
    if (!state.debug) {
        KVTBaseErrLogConfInit(tool->progname, KVT_BASE_ERR_LOG_DEST_FILES, *tool->log_level, log_file.c_str(), 0,
                              nullptr, 0, nullptr, 0);
    }
    RefuseOrGoOn(tool->check_config != nullptr ? tool->check_config() : 0, &tree);
    return tree;
}
