// The disk watch of the error log: after a line, read the usage of the
// configured file system and mail when it reaches the limit.
#include <cstdio>

#include "KVTBaseErrLogInternal.h"
#include "KVTBaseMisc.h"

namespace kvt::base::errlog {

namespace {
constexpr size_t kMailText = 8192;

// The usage check and the mail command write log lines themselves; those
// lines are written but never watched again, so a failed check or a mail line
// cannot recurse. The log lock makes this per thread.
bool watching = false;
} // namespace

void WatchFileSystem(Settings &s, LineOutput &out, const char *line)
{
    if (s.useFileSystem == nullptr || watching) {
        return;
    }
    if (s.curInterval != 0 && s.curInterval < s.maxInterval) {
        ++s.curInterval;
        return;
    }
    watching = true;
    const int usage = KVTBaseMiscUsageForFileSystem(s.useFileSystem);
    if (usage >= s.maxUseFileSystem && s.sendMailCmd != nullptr) {
        char text[kMailText];
        snprintf(text, sizeof text, "Over max filesystem size[%s use %d%%]\n%s", s.useFileSystem, usage, line);
        KVTBaseMiscSendEmail(s.sendMailCmd, "disk", text);
        // "KVTBaseErrLogValist: Send Mail(<mail text>)", unfiltered and uncut.
        char usageText[32];
        snprintf(usageText, sizeof usageText, " use %d%%]\n", usage);
        out.Write("KVTBaseErrLogValist: Send Mail(Over max filesystem size[");
        out.Write(s.useFileSystem);
        out.Write(usageText);
        out.Write(line);
        out.Write(")");
        s.curInterval = 1;
    }
    watching = false;
}

} // namespace kvt::base::errlog
