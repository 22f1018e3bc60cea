// Switching user and group. Each switch runs in a forked child; the log goes
// to standard error redirected into a file opened before the switch, so the
// child can still write it as another user.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseMisc.h"

using kvt::test::TempDir;

namespace {

// Any switch to kNobody also moves the process off root, which is why only the root runs reach the
// later checks on these ids.
constexpr uid_t kNobody = 65534;   // nobody
constexpr gid_t kNogroup = 65534;  // nogroup

class SwitchUser : public ::testing::Test {
protected:
    // Runs body in a child that logs to the file Log() reads.
    int Run(const std::function<int()> &body)
    {
        const std::string path = dir_ / "log";
        return kvt::test::RunInChild([&] {
            // O_TRUNC empties the log for every Run, so each Log() call sees only the child run
            // just before it.
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) {
                // 99 sets a failure in this setup apart from the 0, 1 and 2 that the bodies
                // return.
                return 99;
            }
            // Log lines go to standard error, which dup2 has just pointed at the file, so anything
            // the library logs inside body lands where Log() reads.
            KVTBaseErrLogConfInit("kvtbase_test", KVT_BASE_ERR_LOG_DEST_STDERR, 4, nullptr, 0, nullptr, 0, nullptr,
                                  0);
            return body();
        });
    }
    std::string Log() const { return kvt::test::ReadFile(dir_ / "log"); }
    static bool Root() { return geteuid() == 0; }

    TempDir dir_;
};

bool HasSupplementaryGroup(gid_t gid)
{
    // getgroups(0, nullptr) gives the count of supplementary groups; the extra slot leaves room if
    // that count grows before the second call.
    std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)) + 1);
    // Only the first n entries are filled, so the loop stops at n and not at groups.size().
    const int n = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < n; ++i) {
        if (groups[static_cast<size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

TEST_F(SwitchUser, UserGroupSwitchesAllThree)
{
    if (!Root()) {
        // Without root the group step is the first to fail, so the call returns -1 and logs only
        // the group line.
        EXPECT_EQ(Run([] { return KVTBaseMiscSwitchUserGroup("nobody", "nogroup") == -1 ? 0 : 1; }), 0);
        EXPECT_EQ(Log(), "Failed setting Group to nogroup\n");
        return;
    }
    const int status = Run([] {
        if (KVTBaseMiscSwitchUserGroup("nobody", "nogroup") != 0) {
            return 1;
        }
        // Both real and effective ids must change, and root's group 0 must leave the supplementary
        // list while nogroup joins it.
        const bool switched = getuid() == kNobody && geteuid() == kNobody && getgid() == kNogroup &&
                              getegid() == kNogroup && HasSupplementaryGroup(kNogroup) && !HasSupplementaryGroup(0);
        // The switch cannot be undone.
        return switched && setuid(0) != 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(SwitchUser, UserGroupFailuresStopAtTheirStep)
{
    // Name lookups fail before any privilege is needed, so these two cases run without root as
    // well.
    EXPECT_EQ(Run([] { return KVTBaseMiscSwitchUserGroup("nobody", "no-such-group") == -1 ? 0 : 1; }), 0);
    EXPECT_EQ(Log(), "Cannot switch group; no-such-group doesn't exist\n");
    EXPECT_EQ(Run([] { return KVTBaseMiscSwitchUserGroup("nobody", nullptr) == -1 ? 0 : 1; }), 0);
    // A null group name is logged as an empty name, which leaves two spaces in the line.
    EXPECT_EQ(Log(), "Cannot switch group;  doesn't exist\n");
    if (!Root()) {
        return;
    }
    // The group change made before the failing step stays.
    const int status = Run([] {
        // The group switch succeeds first and the user lookup fails after it, so the uid stays 0
        // while the gid is already nogroup.
        if (KVTBaseMiscSwitchUserGroup("no-such-user", "nogroup") != -1) {
            return 1;
        }
        return getgid() == kNogroup && getuid() == 0 ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Log(), "Cannot switch user; no-such-user doesn't exist\n");
    // Once nobody, switching back is refused at the group step.
    EXPECT_EQ(Run([] {
                  if (KVTBaseMiscSwitchUserGroup("nobody", "nogroup") != 0) {
                      return 1;
                  }
                  // As nobody, the group step fails first, so the log names the group and not the
                  // user.
                  return KVTBaseMiscSwitchUserGroup("root", "root") == -1 ? 0 : 2;
              }),
              0);
    EXPECT_EQ(Log(), "Failed setting Group to root\n");
}

TEST_F(SwitchUser, NeitherNameChangesNothing)
{
    const int status = Run([] {
        gid_t gid = 12345;
        uid_t uid = 777;
        const uid_t before = getuid();
        // With both names null, gid receives the current real gid while uid is left as it was,
        // which the 12345 and 777 start values show.
        if (KVTBaseMiscSwitchUsers(nullptr, &gid, nullptr, &uid) != 0) {
            return 1;
        }
        return gid == getgid() && uid == 777 && getuid() == before ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(SwitchUser, UsersSwitchesAndReportsTheIds)
{
    if (!Root()) {
        GTEST_SKIP() << "switching to another user needs root";
    }
    const int status = Run([] {
        gid_t gid = 0;
        uid_t uid = 0;
        if (KVTBaseMiscSwitchUsers("nogroup", &gid, "nobody", &uid) != 0) {
            return 1;
        }
        return gid == kNogroup && uid == kNobody && getuid() == kNobody && getgid() == kNogroup ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    // Only a user: the real group stays and joins the user's groups.
    const int userOnly = Run([] {
        gid_t gid = 1;
        uid_t uid = 0;
        // This assumes daemon has uid 1 and that the root run's real group is 0; the reported gid
        // is that unchanged real group.
        if (KVTBaseMiscSwitchUsers(nullptr, &gid, "daemon", &uid) != 0) {
            return 1;
        }
        return gid == 0 && uid == 1 && getuid() == 1 && HasSupplementaryGroup(0) ? 0 : 2;
    });
    EXPECT_EQ(userOnly, 0);
}

TEST_F(SwitchUser, UsersEndsTheProcessOnFailure)
{
    const struct {
        const char *group;
        const char *user;
        const char *log;
    } cases[] = {
        {"no-such-group", "nobody", "Cannot switch group; no-such-group doesn't exist\n"},
        {nullptr, "no-such-user", "Cannot switch user; no-such-user doesn't exist\n"},
    };
    for (const auto &c : cases) {
        const int status = Run([&c] {
            gid_t gid = 0;
            uid_t uid = 0;
            // On failure the call does not return; the child ends with status 1 instead of body's
            // 0.
            KVTBaseMiscSwitchUsers(c.group, &gid, c.user, &uid);
            return 0;
        });
        EXPECT_EQ(status, 1) << c.log;
        EXPECT_EQ(Log(), c.log);
    }
    if (!Root()) {
        return;
    }
    // As nobody: supplementary groups are refused (EPERM, passed over), then
    // the user switch fails.
    const int status = Run([] {
        // The process drops to nobody by hand here, so the switch back to root has no privilege
        // left.
        if (setgid(kNogroup) != 0 || setuid(kNobody) != 0) {
            return 2;
        }
        gid_t gid = 0;
        uid_t uid = 0;
        KVTBaseMiscSwitchUsers(nullptr, &gid, "root", &uid);
        return 0;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Log(), "Failed setting User to root: Operation not permitted\n");
    EXPECT_EQ(Run([] {
                  if (setgid(kNogroup) != 0 || setuid(kNobody) != 0) {
                      return 2;
                  }
                  gid_t gid = 0;
                  // Passing only a group, with null user and uid, still ends the process when
                  // setgid is refused.
                  KVTBaseMiscSwitchUsers("root", &gid, nullptr, nullptr);
                  return 0;
              }),
              1);
    EXPECT_EQ(Log(), "Failed setting Group to root: Operation not permitted\n");
}

} // namespace
