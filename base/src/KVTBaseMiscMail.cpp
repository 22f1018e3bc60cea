// The mail command: the text goes into the mail file, whose path is the last
// word of the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseFileInternal.h"
#include "KVTBaseMisc.h"
#include "KVTBaseMiscInternal.h"
#include "KVTBaseString.h"

#ifndef KVT_BASE_MAIL_FILE
#define KVT_BASE_MAIL_FILE "/opt/hollvik/etc/mail/Radius_Err_Msg.txt"
#endif

namespace {
constexpr int kCommandLineBuffer = 2048;

char mailFilePath[1024] = KVT_BASE_MAIL_FILE;

// Replaces the mail file's content with text. False when it cannot be opened.
bool WriteMailFile(const char *text)
{
    const int fd = kvt::base::OpenCreated(mailFilePath, O_RDWR | O_CREAT | O_TRUNC);
    if (fd < 0) {
        perror(text);
        return false;
    }
    kvt::base::WriteAll(fd, text, strlen(text));
    close(fd);
    return true;
}
} // namespace

namespace kvt::base {

const char *MailFilePath()
{
    return mailFilePath;
}

void SetMailFilePath(const char *path)
{
    KVTBaseStringNCpy(mailFilePath, path != nullptr ? path : KVT_BASE_MAIL_FILE, sizeof mailFilePath);
}

} // namespace kvt::base

int KVTBaseMiscSendEmail(const char *command, const char *subject, const char *text) noexcept
{
    if (command == nullptr) {
        return -1;
    }
    if (!WriteMailFile(text != nullptr ? text : "")) {
        return -1;
    }
    // The subject and the path are values, so each is one quoted shell word.
    char quotedSubject[kCommandLineBuffer];
    char quotedPath[kCommandLineBuffer];
    char line[kCommandLineBuffer];
    const int fits = KVTBaseStringShellQuote(quotedSubject, subject != nullptr ? subject : "", sizeof quotedSubject) >= 0 &&
                     KVTBaseStringShellQuote(quotedPath, mailFilePath, sizeof quotedPath) >= 0;
    const int len = fits ? snprintf(line, sizeof line, "%s %s %s", command, quotedSubject, quotedPath) : -1;
    if (len < 0 || len >= static_cast<int>(sizeof line)) {
        // A cut command line could run something else: never run it.
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR | KVT_BASE_ERR_LOG_MARK,
                           "KVTBaseMiscSendEmail: Mail command line too long[%s]", command);
        return -1;
    }
    const int status = system(line);
    KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_DEBUG, "Send mail; %s ", line);
    return status;
}
