// The daemons' settings dump: a titled block of log lines at level 0.
#include <cstring>
#include <string>

#include "KVTBaseErrLog.h"
#include "KVTBaseString.h"
#include "KVTBaseTime.h"
#include "KVTProgram.h"
#include "KVTProgramState.h"

namespace {

constexpr int kAll = KVT_BASE_ERR_LOG_LEVEL_ALL;

void LogRule(char ch, int width)
{
    // A negative width is clamped to 0 so the size_t conversion cannot wrap; width -5 logs an
    // empty line.
    KVTBaseErrLogPrint(kAll, "%s", std::string(static_cast<size_t>(width > 0 ? width : 0), ch).c_str());
}

} // namespace

void KVTProgramDumpHeader(int width)
{
    LogRule('=', width);
    // "%19s" and "%22s" of empty text pad the title with 19 spaces before it and 22 after it.
    KVTBaseErrLogPrint(kAll, "%19sSTARTUP %s PROCESS%22s", "", kvt_program_state.progname, "");
    LogRule('=', width);
    // The buffer is zeroed, so the logged time line is empty if the time call writes nothing.
    char now[256] = {};
    KVTBaseTimeGetCurTimeFmt(now, sizeof now, "%a %b %d %H:%M:%S %Z %Y");
    KVTBaseErrLogPrint(kAll, "%s", now);
    LogRule('-', width);
}

void KVTProgramDumpFooter(int width)
{
    LogRule('=', width);
}

void KVTProgramDumpDaemonConfig(const KVT_PROGRAM_DAEMON_CONFIG *config)
{
    KVTBaseErrLogPrint(kAll, "interval_time = [%d]", config->interval_time);
    KVTBaseErrLogPrint(kAll, "install_path = [%s]", config->install_path);
    KVTBaseErrLogPrint(kAll, "pid_file = [%s]", config->pid_file);
    KVTBaseErrLogPrint(kAll, "debug_level = [%d]", config->debug_level);
    KVTBaseErrLogPrint(kAll, "debug_file = [%s]", config->debug_file);
    KVTBaseErrLogPrint(kAll, "debug_file_size =[%d MB]", config->debug_file_size);
    KVTBaseErrLogPrint(kAll, "debug_keep_save_days = [%d (days)]", config->debug_keep_save_days);
}

std::string KVTProgramMasked(const char *secret)
{
    // The extra byte is the mask's terminator slot; a null secret gives size 1, so the result is
    // empty.
    std::string masked(secret != nullptr ? strlen(secret) + 1 : 1, '\0');
    KVTBaseStringMask(masked.data(), secret, static_cast<int>(masked.size()));
    // Drops the terminator slot; for "abc" the buffer is 4 bytes and the result keeps the 3
    // characters before it.
    masked.pop_back();
    return masked;
}

void KVTProgramDumpSecret(const char *fmt, const char *secret)
{
    const std::string masked = KVTProgramMasked(secret);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // fmt comes from the caller and must hold exactly one "%s", which is why the non-literal
    // format warning is silenced here.
    KVTBaseErrLogPrint(kAll, fmt, masked.c_str());
#pragma GCC diagnostic pop
}
