// One log line: filter by level, build "<ctime> : [LEVEL] message", make the
// bytes printable and write it to the destination.
#include "KVTBaseErrLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <syslog.h>

#include "KVTBaseConfParse.h"
#include "KVTBaseErrLogInternal.h"

namespace kvt::base::errlog {

namespace {

constexpr size_t kLineBuffer = 8192;

const KVT_BASE_CONF_NAME_NUMBER levels[] = {
    {": [ALL] ", KVT_BASE_ERR_LOG_LEVEL_ALL},
    {": [ERROR] ", KVT_BASE_ERR_LOG_LEVEL_ERROR},
    {": [WARNING] ", KVT_BASE_ERR_LOG_LEVEL_WARNING},
    {": [INFO] ", KVT_BASE_ERR_LOG_LEVEL_INFO},
    {": [DEBUG] ", KVT_BASE_ERR_LOG_LEVEL_DEBUG},
    {nullptr, 0},
};

// syslog priority by level; any other level goes to syslog as the caller gave
// it, mark included.
struct LevelPriority {
    int level;
    int priority;
};
constexpr LevelPriority syslogPriorities[] = {
    {KVT_BASE_ERR_LOG_LEVEL_ERROR, LOG_ERR},
    {KVT_BASE_ERR_LOG_LEVEL_WARNING, LOG_WARNING},
    {KVT_BASE_ERR_LOG_LEVEL_INFO, LOG_INFO},
    {KVT_BASE_ERR_LOG_LEVEL_DEBUG, LOG_DEBUG},
};

void SystemSyslog(int priority, const char *message)
{
    syslog(priority, "%s", message);
}

SyslogSink syslogSink = SystemSyslog;

int SyslogPriority(int lvl, int level)
{
    for (const LevelPriority &row : syslogPriorities) {
        if (row.level == lvl) {
            return row.priority;
        }
    }
    return level;
}

// Writes the local time as ctime shows it (24 characters and a newline, which
// the filter turns into a blank) and the level text. Returns the length.
size_t TimeAndLevel(char *line, int lvl)
{
    const time_t now = time(nullptr);
    char stamp[32];
    if (ctime_r(&now, stamp) == nullptr) {
        snprintf(stamp, sizeof stamp, "%24s\n", "?");
    }
    const int n = snprintf(line, kLineBuffer, "%s%s", stamp, KVTBaseConfInt2Str(levels, lvl, ": "));
    return static_cast<size_t>(std::max(n, 0));
}

// Newline and carriage return become blanks; other control bytes and 0x80 to
// 0xA0 become '?', so one call writes one readable line (EUC-KR stays).
void FilterLine(char *line, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == '\n' || c == '\r') {
            line[i] = ' ';
        } else if ((c >= 0x01 && c <= 0x1F) || (c >= 0x80 && c <= 0xA0)) {
            line[i] = '?';
        }
    }
}

} // namespace

void SetSyslogSink(SyslogSink sink)
{
    LogLock lock;
    syslogSink = sink != nullptr ? sink : SystemSyslog;
}

} // namespace kvt::base::errlog

int KVTBaseErrLogValist(int level, const char *fmt, va_list args) noexcept
{
    using namespace kvt::base::errlog;
    LogLock lock;
    Settings &s = State();
    if (s.dest == KVT_BASE_ERR_LOG_DEST_NULL) {
        return 0;
    }
    const int lvl = level & ~KVT_BASE_ERR_LOG_MARK;
    if (lvl > s.level) {
        return 0;
    }
    char line[kLineBuffer];
    const size_t prefix = s.dest == KVT_BASE_ERR_LOG_DEST_SYSLOG ? 0 : TimeAndLevel(line, lvl);
    // At most 8,190 characters before the newline.
    const size_t room = kLineBuffer - prefix - 1;
    // A null format writes an empty line.
    const int n = fmt != nullptr ? vsnprintf(line + prefix, room, fmt, args) : 0;
    if (n <= 0) {
        line[prefix] = '\0';
    }
    size_t len = prefix + std::min(static_cast<size_t>(std::max(n, 0)), room - 1);

    if (s.dest == KVT_BASE_ERR_LOG_DEST_SYSLOG) {
        FilterLine(line, len);
        syslogSink(SyslogPriority(lvl, level), line);
        return 0;
    }
    LineOutput out = LineOutput::Stream(s.dest == KVT_BASE_ERR_LOG_DEST_STDOUT ? stdout : stderr);
    if (s.dest != KVT_BASE_ERR_LOG_DEST_STDOUT && s.dest != KVT_BASE_ERR_LOG_DEST_STDERR) {
        // The unopenable-file message shows the message as formatted.
        const int fd = OpenLogFile(s, line + prefix);
        if (fd < 0) {
            return -1;
        }
        out = LineOutput::File(fd);
    }
    FilterLine(line, len);
    line[len++] = '\n';
    line[len] = '\0';
    // Standard streams get the message alone, a file the whole line.
    const size_t from = out.IsFile() ? 0 : prefix;
    out.Write(line + from, len - from);
    if (!out.IsFile()) {
        out.Finish();  // the line is out before the watch's own lines follow it
    }
    WatchFileSystem(s, out, line);
    if (out.IsFile()) {
        // Lines that cannot be written are lost; the program goes on.
        ReportWrite(s, out.Finish());
    } else {
        out.Finish();
    }
    return 0;
}

int KVTBaseErrLogPrint(int level, const char *fmt, ...) noexcept
{
    va_list args;
    va_start(args, fmt);
    const int rc = KVTBaseErrLogValist(level, fmt, args);
    va_end(args);
    return rc;
}

int KVTBaseErrLogDebug(const char *fmt, ...) noexcept
{
    va_list args;
    va_start(args, fmt);
    const int rc = KVTBaseErrLogValist(KVT_BASE_ERR_LOG_LEVEL_DEBUG, fmt, args);
    va_end(args);
    return rc;
}

void KVTBaseErrLogAssertFail(const char *file, unsigned line) noexcept
{
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR | KVT_BASE_ERR_LOG_MARK, "Assertion failed in %s, line %u",
                       file != nullptr ? file : "", line);
    abort();
}
