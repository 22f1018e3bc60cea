// Pid files and the single-instance test.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "KVTBaseErrLog.h"
#include "KVTBaseFile.h"
#include "KVTBaseMisc.h"
#include "KVTBaseString.h"

namespace {
constexpr int kLineBuffer = 1024;
constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR | KVT_BASE_ERR_LOG_MARK;
} // namespace

// Reads the first line of path as a pid. Returns -1 when the file can't be opened or read, or when
// the line fails the digit test.
int KVTBaseMiscGetPidFromFile(const char *path) noexcept
{
    FILE *fp = path != nullptr ? KVTBaseFileOpenFp(path, "r") : nullptr;
    if (fp == nullptr) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "KVTBaseMiscGetPidFromFile: Can't open file[%s]",
                           path != nullptr ? path : "");
        return -1;
    }
    char line[kLineBuffer] = {};
    // Only the first line counts. A line longer than kLineBuffer - 1 bytes is cut there, and the
    // rest of the file is ignored.
    if (fgets(line, sizeof line, fp) == nullptr) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "KVTBaseMiscGetPidFromFile: Can't gets()");
        KVTBaseFileCloseFp(fp);
        return -1;
    }
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_DEBUG, "KVTBaseMiscGetPidFromFile: pid[%s]", line);
    // One trailing newline, as KVTBaseMiscPutPidToFile writes it, is left out. "123\n" gives len
    // 3, so the digit test and conversion see only "123".
    int len = static_cast<int>(strlen(line));
    if (len > 0 && line[len - 1] == '\n') {
        --len;
    }
    const int pid = KVTBaseStringIsDigit(line, len) ? KVTBaseStringAToILen(line, len) : -1;
    KVTBaseFileCloseFp(fp);
    return pid;
}

// Writes pid and a newline, replacing the file's content. Returns -1 when opening, writing or
// closing fails.
int KVTBaseMiscPutPidToFile(const char *path, int pid) noexcept
{
    FILE *fp = path != nullptr ? KVTBaseFileOpenFp(path, "w") : nullptr;
    if (fp == nullptr) {
        KVTBaseErrLogPrint(kError, "KVTBaseMiscPutPidToFile: Can't open file[%s]", path != nullptr ? path : "");
        return -1;
    }
    const bool written = fprintf(fp, "%d\n", pid) > 0;
    // The stream is closed even when fprintf failed. Closing also flushes the buffered text, so a
    // close failure means the pid may not be in the file.
    if (KVTBaseFileCloseFp(fp) != 0 || !written) {
        KVTBaseErrLogPrint(kError, "KVTBaseMiscPutPidToFile: Can't write file[%s]", path);
        return -1;
    }
    return 0;
}

// Returns 1 when a process with this id exists and 0 otherwise. Signal 0 only tests; nothing is
// sent.
int KVTBaseMiscExistProcess(int pid) noexcept
{
    // 0 and negative ids would test whole process groups, never one process.
    if (pid <= 0) {
        return 0;
    }
    // EPERM: the process exists but belongs to another user.
    return kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}
