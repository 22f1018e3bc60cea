// The error log's process-wide settings and the steps that share them; not
// exported. Every function here expects the caller to hold LogLock.
#ifndef KVT_BASE_ERR_LOG_INTERNAL_H
#define KVT_BASE_ERR_LOG_INTERNAL_H

#include <cstddef>
#include <cstdio>

namespace kvt::base::errlog {

struct Settings {
    char *programName;        // for the message about an unopenable log file
    int dest;                 // KVTBaseErrLogDest; initially null
    int level;                // threshold: higher levels are dropped
    char *fileName;           // null stands for "/dev/null"
    int fileSizeMb;           // rotation size in MiB; 0: no rotation
    char *useFileSystem;      // watched file system; null: no watch
    int maxUseFileSystem;     // usage percent at which the watch mails
    char *sendMailCmd;        // mail command of the watch
    int maxInterval;          // lines after a mail before the usage is read again
    int curInterval;          // lines since the last mail; 0: check every line
    char *lastMadeDirectory;  // the directory last made for the log file
    bool writeFailureShown;   // a failed write was reported; again only after a good one
};

// Serialises the log between the main thread and the watch-dog listener.
// Recursive: the disk watch and the mail command log through the same calls.
class LogLock {
public:
    LogLock();
    ~LogLock();
    LogLock(const LogLock &) = delete;
    LogLock &operator=(const LogLock &) = delete;
};

Settings &State();

// The log file's name as configured, "/dev/null" when none is set.
const char *FileName(const Settings &s);

// Makes the file's directory when needed, moves a full file aside and opens
// the file for appending. Returns the descriptor; -1 (with the unopenable-file
// message on standard error, naming message) when the directory cannot be
// made or the file opened.
int OpenLogFile(Settings &s, const char *message);

// Where one line goes: standard output or error (through their streams, in
// order with the program's own prints) or a log file's descriptor, which is
// written with one write per piece and closed after the line.
class LineOutput {
public:
    static LineOutput Stream(FILE *stream) { return LineOutput(stream, -1); }
    static LineOutput File(int fd) { return LineOutput(nullptr, fd); }
    bool IsFile() const { return fd_ >= 0; }
    void Write(const char *data, std::size_t len);
    void Write(const char *text);
    // Flushes a stream or closes a file. Returns 0, or the error number of a
    // write to the file (or of its closing) that failed: a full disk, say.
    int Finish();

private:
    LineOutput(FILE *stream, int fd) : stream_(stream), fd_(fd) {}
    FILE *stream_;
    int fd_;
    int error_ = 0;
};

// Tells standard error once that lines are being lost (error, the error
// number of a failed write), and again only after a line was written in
// between (error 0).
void ReportWrite(Settings &s, int error);

// The disk watch after a line was written to out; line is the whole line with
// time, level text and newline. Does nothing when called from inside itself.
void WatchFileSystem(Settings &s, LineOutput &out, const char *line);

// Where syslog lines go; tests capture them.
using SyslogSink = void (*)(int priority, const char *message);
void SetSyslogSink(SyslogSink sink);  // null restores syslog(3)

} // namespace kvt::base::errlog

#endif
