/*
 * KVTProgram: the skeleton every daemon and run-once tool of the system is
 * built on (static library kvt_program_common). It owns what the programs
 * share: the command line (-f, -X, usage lines), the start-up order (bit and
 * memory tables, configuration read and bind, log set-up), the single-instance
 * test, the user switch, daemonising and the pid file, the settings dump, the
 * loop's pause with its once-a-day clean-up of rotated log files, restart
 * commands, the stop and crash paths, and the checks of statement templates.
 * One process runs one program: the skeleton keeps its state in globals.
 *
 * How a daemon uses it (kvtnaschk is a complete example):
 *
 *   1. Its settings record begins with the nine common fields:
 *        struct naschk_config_t { KVT_PROGRAM_DAEMON_CONFIG common; ...own fields... };
 *   2. Its settings table begins with the nine common rows:
 *        static const KVT_BASE_CONF_PARSER kvt_naschk_list[] = {
 *            KVT_PROGRAM_DAEMON_ROWS(KVTNasChkConfig.common, "kvtnaschk", "5", "2"),
 *            {"own_key", KVT_BASE_CONF_TYPE_STRING, 0, &KVTNasChkConfig.own_key, "default"},
 *            {nullptr, 0, 0, nullptr, nullptr}};
 *   3. It describes itself in a KVTProgramDaemon and calls, from main:
 *        KVT_BASE_CONF_SECTION *tree = KVTProgramDaemonStart(&naschk, argc, argv);
 *      which runs every start-up step up to the installed signal handler and
 *      ends the process itself where start-up ends it (usage, unreadable
 *      configuration, already running, daemonising failed).
 *   4. Its loop: one pass of work, then KVTProgramLoopPause() (sleeps
 *      interval_time seconds, cut short by a signal, then the daily clean-up).
 *   5. An orderly end: KVTProgramRemovePidFile(), then KVTProgramEnd(&tree, status).
 *   6. Its signal handler: KVTProgramStopHandler (kvtotpmon, kvtnaschk: two
 *      lines, then a stop flag, or for SIGSEGV the crash end); a handler with
 *      lines of its own logs them and calls KVTProgramCrashEnd(sig) for
 *      SIGSEGV, and for SIGTERM (kvtaaamon) KVTProgramRemovePidFile() and exit.
 *   7. Outside commands: KVTProgramRunCommand for the restart commands,
 *      KVTProgramShellCommand to put values on a command line (every value
 *      one single-quoted shell word; a line that does not fit is not built).
 *
 * Build (CMake): include(${PROJECT_SOURCE_DIR}/tool/common/KVTProgramTarget.cmake)
 * and kvt_add_program(<program> [DATABASE] SOURCES ...): links this library
 * (with DATABASE also KVTProgramDatabase.h's library and the database layer,
 * and the install's library search path as RUNPATH) and installs into bin/.
 *
 * How a run-once tool uses it (kvtrdbsync is a complete example):
 *
 *   KVT_BASE_CONF_SECTION *tree = KVTProgramToolStart(&tool, argc, argv);
 *   ...its own steps (user switch, handlers)...;
 *   KVTProgramToolBanner(KVT_PROGRAM_BANNER_START);
 *   status = ...the run...;
 *   KVTProgramToolBanner(KVT_PROGRAM_BANNER_END);
 *   KVTProgramEnd(&tree, status);
 *
 * Settings that the program cannot use safely (a statement template with the
 * wrong placeholders, a pool that is too small) are refused at start through
 * the descriptor's check function, which reports each with
 * KVTProgramRefuseSetting; start-up then ends with status 1.
 */
#ifndef KVT_PROGRAM_H
#define KVT_PROGRAM_H

#include <csignal>
#include <initializer_list>
#include <string>

#include "KVTBaseConfParse.h"

/* Install root the default paths are built on ("/opt/hollvik" unless the build says otherwise). */
#ifndef KVT_PROGRAM_INSTALL_ROOT
#define KVT_PROGRAM_INSTALL_ROOT "/opt/hollvik"
#endif

/* The nine keys every daemon's settings begin with, in this order. */
typedef struct KVTProgramDaemonConfig {
    int interval_time;        /* seconds slept after each pass */
    char *install_path;       /* install root, "${install_path}" in the other defaults */
    char *pid_file;           /* single-instance pid file */
    char *user;               /* user to switch to */
    char *group;              /* group to switch to */
    int debug_level;          /* log threshold 0-4 */
    char *debug_file;         /* log file */
    int debug_file_size;      /* rotation size in megabytes */
    int debug_keep_save_days; /* age in days of rotated log files the daily clean-up deletes */
} KVT_PROGRAM_DAEMON_CONFIG;

/* The nine settings rows binding a KVT_PROGRAM_DAEMON_CONFIG (a global, so
 * the targets are constant addresses). name is the program's file word
 * ("kvtnaschk"), interval and level the defaults of interval_time and
 * debug_level, as texts. */
#define KVT_PROGRAM_DAEMON_ROWS(common, name, interval, level)                                           \
    {"interval_time", KVT_BASE_CONF_TYPE_INTEGER, 0, &(common).interval_time, interval},                 \
    {"install_path", KVT_BASE_CONF_TYPE_STRING, 0, &(common).install_path, KVT_PROGRAM_INSTALL_ROOT},     \
    {"pid_file", KVT_BASE_CONF_TYPE_STRING, 0, &(common).pid_file, "${install_path}/log/" name ".pid"},   \
    {"user", KVT_BASE_CONF_TYPE_STRING, 0, &(common).user, "radius"},                                    \
    {"group", KVT_BASE_CONF_TYPE_STRING, 0, &(common).group, "radius"},                                  \
    {"debug_level", KVT_BASE_CONF_TYPE_INTEGER, 0, &(common).debug_level, level},                        \
    {"debug_file", KVT_BASE_CONF_TYPE_STRING, 0, &(common).debug_file, "${install_path}/log/" name ".log"}, \
    {"debug_file_size", KVT_BASE_CONF_TYPE_INTEGER, 0, &(common).debug_file_size, "10"},                 \
    {"debug_keep_save_days", KVT_BASE_CONF_TYPE_INTEGER, 0, &(common).debug_keep_save_days, "30"}

/* What the skeleton needs to know about a daemon. */
struct KVTProgramDaemon {
    const char *progname;              /* "NASCHK": log program name, dump title, messages */
    const char *const *usage;          /* usage lines, ended by a null pointer */
    const char *default_config;        /* configuration file without -f */
    KVT_PROGRAM_DAEMON_CONFIG *config; /* the common fields inside the settings record */
    bool switch_user;                  /* switch to config->user and config->group at start */
    int dump_rule_width;               /* length of the dump's "=" and "-" rules */
    /* Reads and binds the file (see KVTProgramReadConfigFile); the program's named function. */
    KVT_BASE_CONF_SECTION *(*read_config)(const char *path);
    /* Refuses unusable settings (each through KVTProgramRefuseSetting): 0 fine, -1 refused. May be null. */
    int (*check_config)(void);
    /* Logs the program's setting lines between the dump's header and footer. */
    void (*dump_config)(void);
    /* Installed for SIGTERM and SIGSEGV after the dump. */
    void (*handler)(int);
};

/* What the skeleton needs to know about a run-once tool. */
struct KVTProgramTool {
    const char *progname;              /* "RDBSYNC" */
    const char *const *usage;          /* usage lines, ended by a null pointer */
    const char *optstring;             /* getopt letters; 'f' and 'X' are the skeleton's */
    bool usage_on_unknown;             /* unknown letter: usage and exit 0 (else ignored after getopt's diagnostic) */
    const char *default_config;
    const char *log_file_name;         /* under "<install_path>/log/" */
    bool daily_log_file;               /* append ".%Y%m%d" of today to the log file name */
    int *log_level;                    /* the settings record's log_level field */
    char **install_path;               /* the settings record's install_path field */
    KVT_BASE_CONF_SECTION *(*read_config)(const char *path);
    int (*check_config)(void);         /* as for a daemon; may be null */
    /* The tool's own option letters: answers 1 when it took the letter (with
     * optarg, null when it has none), 0 when the letter is not its own. May be null. */
    int (*option)(int letter, const char *value);
};

enum { KVT_PROGRAM_BANNER_START = 0, KVT_PROGRAM_BANNER_END = 1 };

/* ---- start-up ---- */

/* Runs a daemon's start-up up to its installed handler. Returns the bound
 * configuration tree; ends the process after the usage lines (0), with an
 * unreadable or refused configuration (1), when the pid file names a running
 * process (0) and when daemonising fails (1). */
KVT_BASE_CONF_SECTION *KVTProgramDaemonStart(const KVTProgramDaemon *daemon, int argc, char **argv);

/* Runs a tool's start-up: options, tables, configuration, log. Returns the
 * bound tree; ends the process after the usage lines (0) and with an
 * unreadable or refused configuration (1). */
KVT_BASE_CONF_SECTION *KVTProgramToolStart(const KVTProgramTool *tool, int argc, char **argv);

/* Reads the file at path and binds its top section to table. Returns the
 * bound tree; null (nothing left allocated) when it cannot be read or bound. */
KVT_BASE_CONF_SECTION *KVTProgramReadConfigFile(const char *path, const KVT_BASE_CONF_PARSER *table);

/* Reports a setting the program refuses: an error log line and the same
 * text on standard error. Returns -1, for the check function to pass on. */
int KVTProgramRefuseSetting(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* 1 when -X was given; 0 otherwise (also before start-up). */
int KVTProgramDebugMode(void);

/* ---- settings dump: the skeleton logs the "=" rule, the title "STARTUP
 * <progname> PROCESS", the rule, the current time and a "-" rule, then the
 * program's dump_config lines, then the "=" rule; every line at level 0,
 * never filtered ---- */

/* Logs the common settings in the "key = [value]" form: interval_time,
 * install_path, pid_file, debug_level, debug_file, debug_file_size and
 * debug_keep_save_days (user and group are not listed). */
void KVTProgramDumpDaemonConfig(const KVT_PROGRAM_DAEMON_CONFIG *config);

/* Logs fmt (one "%s") with secret shown as one '*' per character. */
void KVTProgramDumpSecret(const char *fmt, const char *secret);

/* secret as the programs show it in log lines: one '*' per character
 * ("" for null). */
std::string KVTProgramMasked(const char *secret);

/* ---- the loop ---- */

/* Sleeps interval_time seconds (a signal cuts it short), then runs the daily
 * clean-up check. For daemons only. */
void KVTProgramLoopPause(void);

/* The daily clean-up check against today's date (today is "%Y%m%d"): on the
 * first call of a new day, deletes the rotated files "<debug_file>.*" older
 * than debug_keep_save_days days. Returns 1 when it ran the clean-up, 0 when
 * the day has not changed or debug_file names no directory. */
int KVTProgramDailyCleanUp(const char *today);

/* Runs a restart command through the shell and waits: when it ran, logs
 * "<function>(): SUCCESS, [<command>]" (level 3) and pauses 3 seconds; when
 * the shell could not run it (-1 or exit status 127), prints the system error
 * ("system") on standard error and logs "<function>(): FAIL, retcode[%d],
 * [<command>]" (level 1). Returns 0 when it ran, -1 when it did not. */
int KVTProgramRunCommand(const char *function, const char *command);

/* What system() answered about a check command: 1 when the command ran and
 * chose its own exit status; 0 when the shell could not run it (-1, exit
 * status 126 or 127) or it ended by a signal (also as the shell reports one,
 * 128 plus the signal). A check whose command did not run says nothing of
 * what it checks. */
int KVTProgramCheckCommandRan(int system_result);

/* How system() said a command ended, for a log line: "exit status <n>",
 * "signal <n>", or "not started" (-1). */
std::string KVTProgramCommandStatus(int system_result);

/* Builds "<command> 'word' 'word' ..." into out: command as it is, each word
 * as one single-quoted shell word. Returns the length; -1 when a word is null
 * or the line does not fit size bytes (out then holds an empty text). */
int KVTProgramShellCommand(char *out, int size, const char *command, std::initializer_list<const char *> words);

/* ---- statement templates ---- */

/* Number of "%s" placeholders in a printf template ("%%" is a plain percent
 * sign). Returns -1 for a null template or one with any other conversion. */
int KVTProgramCountTextPlaceholders(const char *tmpl);

/* Checks that the setting named key holds exactly count "%s" placeholders
 * and nothing else to fill. Returns 0; -1 after KVTProgramRefuseSetting. */
int KVTProgramCheckTemplate(const char *key, const char *tmpl, int count);

/* Fills tmpl's placeholders with values, in order ("%%" gives "%"; a null
 * value gives ""). Returns the text; "" when the number of values is not the
 * number of placeholders. */
std::string KVTProgramFormat(const char *tmpl, std::initializer_list<const char *> values);

/* The same into out of size bytes. Returns the length; -1 when it does not
 * fit or the values do not match (out then empty). */
int KVTProgramFormat(char *out, int size, const char *tmpl, std::initializer_list<const char *> values);

/* The signal handler of kvtotpmon and kvtnaschk, called by theirs with its
 * name: logs "<handler>() : *******[Receive KILL[<sig>] signal]******" and
 * "<progname> Process stop....." at level 0; then SIGSEGV ends the process
 * (KVTProgramCrashEnd), any other signal sets *stop to 1 and returns. */
void KVTProgramStopHandler(const char *handler, int sig, volatile sig_atomic_t *stop);

/* ---- the end ---- */

/* Removes the pid file (when start-up bound one). Safe in a signal handler. */
void KVTProgramRemovePidFile(void);

/* Ends a daemon after a fatal signal: removes the pid file and lets the
 * signal's default action end the process, so that the crash shows as one.
 * Never returns. */
[[noreturn]] void KVTProgramCrashEnd(int sig);

/* Logs the start or end banner of a run-once tool at level 0. */
void KVTProgramToolBanner(int which);

/* Frees the configuration tree and ends the process with status. */
[[noreturn]] void KVTProgramEnd(KVT_BASE_CONF_SECTION **tree, int status);

#endif
