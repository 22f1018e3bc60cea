/*
 * Writes each program's configuration file for the tests as plain text. Each builder starts with
 * the caller's extra lines. Then come either the daemon keys shared by kvtnaschk and kvtotpmon, or
 * kvtrdbsync's own install path and log level. The DatabaseKeys lines follow, then the program's
 * own keys. Written hands the text to WriteConfig and returns the path, which the tests pass after
 * -f.
 */
#include "program_config.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "program_db.h"
#include "program_process.h"

namespace kvt::progtest {

namespace {

std::string Quoted(const std::string &key, const std::string &value)
{
    return key + " = \"" + value + "\"\n";
}

// The nine common keys of a daemon: its files under dir, this process's
// user and group (switching to them changes nothing), debug lines logged.
std::string DaemonKeys(const std::string &dir)
{
    // When this user or group has no entry, its name is written empty.
    const passwd *user = getpwuid(getuid());
    const group *grp = getgrgid(getgid());
    return "interval_time = 1\n" + Quoted("install_path", dir) + Quoted("user", user != nullptr ? user->pw_name : "") +
           Quoted("group", grp != nullptr ? grp->gr_name : "") + "debug_level = 4\n";
}

std::string Written(const std::string &path, const std::string &text)
{
    WriteConfig(path, text);
    return path;
}

} // namespace

std::string NasChkConfig(const std::string &dir, const std::string &command, const std::string &extra)
{
    return Written(dir + "/kvtnaschk.cfg",
                   extra + DaemonKeys(dir) + DatabaseKeys{}.Lines() + Quoted("nas_check_command", command));
}

std::string OtpMonConfig(const std::string &dir, int port, const std::string &script, const std::string &extra)
{
    // The OTP server is always on this host with a 10-second timeout; the stop and start commands
    // are the script with one word added.
    return Written(dir + "/kvtotpmon.cfg", extra + DaemonKeys(dir) + DatabaseKeys{}.Lines() +
                                               Quoted("otp_server_ip", "127.0.0.1") +
                                               "otp_server_port = " + std::to_string(port) + "\n" +
                                               "otp_server_timeout = 10\n" + Quoted("otp_stop", script + " stop") +
                                               Quoted("otp_start", script + " start"));
}

std::string RDBSyncConfig(const std::string &dir, const std::string &extra)
{
    // The source keys take the s_db_ prefix and the name kvtsrc; the target keeps the default name
    // under t_db_.
    DatabaseKeys source;
    source.prefix = "s_db_";
    source.name = "kvtsrc";
    DatabaseKeys target;
    target.prefix = "t_db_";
    // The update query holds the two %s the program requires at start.
    return Written(dir + "/kvtrdbsync.cfg",
                   extra + Quoted("install_path", dir) + "log_level = 4\n" + source.Lines() + target.Lines() +
                       "member = src_member\nuser_name = login\nuser_password = passwd\n"
                       "dept_name = dept\nuser_real_name = real_name\nuser_email_address = email\n" +
                       Quoted("s_db_select_query", "select ${user_name}, ${user_password}%s from ${member} order by 1") +
                       Quoted("t_db_update_query", "update aaa_user set %s where user_name = '%s'") +
                       Quoted("t_db_insert_query", "insert into aaa_user (%s) values (%s)") +
                       Quoted("t_db_delete_query", "delete from aaa_user where change_date <> '%s'") +
                       Quoted("t_db_delete1_query", "delete from aaa_user where change_date is null") +
                       Quoted("t_db_delete2_query", "delete from aaa_user where change_date <> '%s'") +
                       Quoted("pw_seed_select_query",
                              "select config_value from aaad_db_config where config_name = 'password_seed'"));
}

} // namespace kvt::progtest
