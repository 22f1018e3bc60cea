// The log file: its directory, its rotation by size and its opening. The file
// is opened for each line, so others may move or remove it between lines.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KVTBaseDirectory.h"
#include "KVTBaseErrLogInternal.h"
#include "KVTBaseFile.h"
#include "KVTBaseFileInternal.h"
#include "KVTBaseTime.h"

namespace kvt::base::errlog {

namespace {

constexpr mode_t kDirectoryMode = 0755;
constexpr std::int64_t kMegabyte = 1048576;

// Makes the directory of a log file that does not exist yet, unless it is the
// one made last. False when it cannot be made.
bool MakeDirectory(Settings &s, const char *name)
{
    const char *slash = strrchr(name, '/');
    struct stat st {};
    if (slash == nullptr || stat(name, &st) == 0) {
        return true;
    }
    char *directory = strndup(name, static_cast<size_t>(slash - name));
    if (directory == nullptr) {
        return false;
    }
    if (s.lastMadeDirectory != nullptr && strcmp(s.lastMadeDirectory, directory) == 0) {
        std::free(directory);
        return true;
    }
    std::free(s.lastMadeDirectory);
    s.lastMadeDirectory = nullptr;
    if (KVTBaseDirectoryMake(directory, kDirectoryMode) != 0) {
        std::free(directory);
        return false;
    }
    s.lastMadeDirectory = directory;
    return true;
}

// Moves a full file to "<name>.<YYYYmmddHHMMSS>"; the next open starts anew.
// Sizes are compared in 64 bits, so files and limits of 2 GiB and more work.
void RotateWhenFull(const Settings &s, const char *name)
{
    struct stat st {};
    if (s.fileSizeMb <= 0 || stat(name, &st) != 0 ||
        static_cast<std::int64_t>(st.st_size) < static_cast<std::int64_t>(s.fileSizeMb) * kMegabyte) {
        return;
    }
    char stamp[32];
    KVTBaseTimeGetCurTimeFmt(stamp, sizeof stamp, "%Y%m%d%H%M%S");
    const size_t size = strlen(name) + 1 + strlen(stamp) + 1;
    auto *moved = static_cast<char *>(std::malloc(size));
    if (moved == nullptr) {
        return;
    }
    snprintf(moved, size, "%s.%s", name, stamp);
    // A failed move leaves the line to be appended to the full file.
    KVTBaseFileMove(name, moved);
    std::free(moved);
}

} // namespace

int OpenLogFile(Settings &s, const char *message)
{
    const char *name = FileName(s);
    if (!MakeDirectory(s, name)) {
        return -1;
    }
    RotateWhenFull(s, name);
    const int fd = OpenCreated(name, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) {
        const int saved = errno;
        fprintf(stderr, "%s: Couldn't open %s for logging: %s\n",
                s.programName != nullptr ? s.programName : "(null)", name, strerror(saved));
        fprintf(stderr, "  (%s)\n", message);
    }
    return fd;
}

void LineOutput::Write(const char *data, std::size_t len)
{
    if (IsFile()) {
        if (error_ == 0 && !WriteAll(fd_, data, len)) {
            error_ = errno != 0 ? errno : EIO;
        }
    } else {
        fwrite(data, 1, len, stream_);
    }
}

void LineOutput::Write(const char *text)
{
    Write(text, strlen(text));
}

int LineOutput::Finish()
{
    if (IsFile()) {
        if (close(fd_) != 0 && error_ == 0) {
            error_ = errno;
        }
        fd_ = -1;
        return error_;
    }
    fflush(stream_);
    return 0;
}

void ReportWrite(Settings &s, int error)
{
    if (error == 0) {
        s.writeFailureShown = false;
    } else if (!s.writeFailureShown) {
        s.writeFailureShown = true;
        fprintf(stderr, "%s: Couldn't write to %s, log lines are lost: %s\n",
                s.programName != nullptr ? s.programName : "(null)", FileName(s), strerror(error));
    }
}

} // namespace kvt::base::errlog
