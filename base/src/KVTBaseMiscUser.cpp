// Switching to a configured group and user. The group goes first, while the
// process still has the privilege to change it; the user id last.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseMisc.h"

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR | KVT_BASE_ERR_LOG_MARK;

const char *Shown(const char *name)
{
    return name != nullptr ? name : "";
}

bool LookUpGroup(const char *name, gid_t &gid)
{
    errno = 0;
    const struct group *gr = name != nullptr ? getgrnam(name) : nullptr;
    if (gr != nullptr) {
        gid = gr->gr_gid;
    }
    return gr != nullptr;
}

bool LookUpUser(const char *name, uid_t &uid)
{
    errno = 0;
    const struct passwd *pw = name != nullptr ? getpwnam(name) : nullptr;
    if (pw != nullptr) {
        uid = pw->pw_uid;
    }
    return pw != nullptr;
}

// The texts for a name that the lookup did not find.
struct MissingTexts {
    const char *noMemory;  // the lookup ran out of memory (ENOMEM)
    const char *missing;   // the name does not exist
};
constexpr MissingTexts kGroupMissing{"Cannot switch to Group %s: out of memory", "Cannot switch group; %s doesn't exist"};
constexpr MissingTexts kUserMissing{"Cannot switch to User %s: out of memory", "Cannot switch user; %s doesn't exist"};

// The exiting style: log and end the process with status 1.
[[noreturn]] KVT_BASE_PRINTF(1, 2) void Fail(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    KVTBaseErrLogValist(kError, fmt, args);
    va_end(args);
    exit(1);
}

[[noreturn]] void FailMissing(const MissingTexts &texts, const char *name)
{
    Fail(errno == ENOMEM ? texts.noMemory : texts.missing, name);
}

} // namespace

int KVTBaseMiscSwitchUserGroup(const char *user, const char *group) noexcept
{
    gid_t gid = 0;
    if (!LookUpGroup(group, gid)) {
        KVTBaseErrLogPrint(kError, kGroupMissing.missing, Shown(group));
        return -1;
    }
    if (setgid(gid) != 0) {
        KVTBaseErrLogPrint(kError, "Failed setting Group to %s", group);
        return -1;
    }
    uid_t uid = 0;
    if (!LookUpUser(user, uid)) {
        KVTBaseErrLogPrint(kError, kUserMissing.missing, Shown(user));
        return -1;
    }
    if (initgroups(user, gid) != 0) {
        KVTBaseErrLogPrint(kError, "Failed setting supplementary groups for User %s", user);
        return -1;
    }
    if (setuid(uid) != 0) {
        KVTBaseErrLogPrint(kError, "Failed setting User to %s", user);
        return -1;
    }
    return 0;
}

int KVTBaseMiscSwitchUsers(const char *group, gid_t *gid, const char *user, uid_t *uid) noexcept
{
    gid_t groupId = getgid();
    if (group != nullptr) {
        if (!LookUpGroup(group, groupId)) {
            FailMissing(kGroupMissing, group);
        }
        if (gid != nullptr) {
            *gid = groupId;
        }
        if (setgid(groupId) != 0) {
            Fail("Failed setting Group to %s: %s", group, strerror(errno));
        }
    } else if (gid != nullptr) {
        *gid = groupId;
    }
    if (user == nullptr) {
        return 0;
    }
    uid_t userId = 0;
    if (!LookUpUser(user, userId)) {
        FailMissing(kUserMissing, user);
    }
    if (uid != nullptr) {
        *uid = userId;
    }
    // Without the privilege to set groups (EPERM) the process keeps its own.
    if (initgroups(user, groupId) != 0 && errno != EPERM) {
        Fail("Failed setting supplementary groups for User %s: %s", user, strerror(errno));
    }
    if (setuid(userId) != 0) {
        Fail("Failed setting User to %s: %s", user, strerror(errno));
    }
    return 0;
}
