// The error log's settings and their set-up.
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseErrLogInternal.h"

namespace kvt::base::errlog {

namespace {

// Initialised statically, so the lock works before any set-up call.
// PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP is a glibc extension.
pthread_mutex_t logMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// Same order as the Settings fields: no destination, level 0, no file, no rotation, no watch, no
// interval and no directory made yet.
Settings settings = {
    nullptr, KVT_BASE_ERR_LOG_DEST_NULL, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr, false,
};

// Stores a copy of text in slot when text is given. -1 when memory is short
// (slot unchanged).
int ReplaceText(char *&slot, const char *text)
{
    // A null text keeps what the slot holds, so a later KVTBaseErrLogConfInit call can change only
    // some values.
    if (text == nullptr) {
        return 0;
    }
    // The copy is made before the old text is freed, so a failed strdup leaves the old text in
    // place.
    char *copy = strdup(text);
    if (copy == nullptr) {
        return -1;
    }
    std::free(slot);
    slot = copy;
    return 0;
}

void DropText(char *&slot)
{
    std::free(slot);
    slot = nullptr;
}

} // namespace

LogLock::LogLock()
{
    pthread_mutex_lock(&logMutex);
}

LogLock::~LogLock()
{
    pthread_mutex_unlock(&logMutex);
}

Settings &State()
{
    return settings;
}

const char *FileName(const Settings &s)
{
    return s.fileName != nullptr ? s.fileName : "/dev/null";
}

} // namespace kvt::base::errlog

using kvt::base::errlog::LogLock;
using kvt::base::errlog::Settings;

int KVTBaseErrLogConfInit(const char *progname, int dest, int level, const char *file, int size_mb,
                          const char *filesystem, int max_use_percent, const char *mail_cmd, int interval) noexcept
{
    using kvt::base::errlog::ReplaceText;
    LogLock lock;
    Settings &s = kvt::base::errlog::State();
    // The results are ORed so every text is still tried; one failed copy gives -1 even though the
    // others were stored.
    int failed = ReplaceText(s.programName, progname);
    failed |= ReplaceText(s.fileName, file);
    failed |= ReplaceText(s.useFileSystem, filesystem);
    failed |= ReplaceText(s.sendMailCmd, mail_cmd);
    // A zero, null or negative value keeps the current setting: a second call with size_mb 0 keeps
    // the earlier size, and only KVTBaseErrLogConfFinal sets it back to 0.
    if (dest != KVT_BASE_ERR_LOG_DEST_NULL) {
        s.dest = dest;
    }
    if (level != 0) {
        s.level = level;
    }
    if (size_mb > 0) {
        s.fileSizeMb = size_mb;
    }
    if (max_use_percent > 0) {
        s.maxUseFileSystem = max_use_percent;
    }
    if (interval > 0) {
        s.maxInterval = interval;
    }
    return failed != 0 ? -1 : 0;
}

void KVTBaseErrLogConfFinal(void) noexcept
{
    using kvt::base::errlog::DropText;
    LogLock lock;
    Settings &s = kvt::base::errlog::State();
    DropText(s.programName);
    DropText(s.fileName);
    DropText(s.useFileSystem);
    DropText(s.sendMailCmd);
    // lastMadeDirectory, curInterval and writeFailureShown are not reset here.
    s.dest = KVT_BASE_ERR_LOG_DEST_NULL;
    s.level = 0;
    s.fileSizeMb = 0;
    s.maxUseFileSystem = 0;
    s.maxInterval = 0;
}
