// kvt_ldaptool run against the test slapd: bind, look-up and report,
// password change, and the failures on the way; standard output must hold
// only the change's result code.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include "BaseTestSupport.h"
#include "program_process.h"
#include "service_support.h"
#include "test_directory.h"

namespace {

using kvt::progtest::CountOf;
using kvt::svctest::ServiceEnv;
using kvt::test::ReadFile;
using kvt::ldaptest::TestDirectory;

// Path of the program under test, set when the tests are built.
const std::string kProgram = KVT_LDAPTOOL;

class LdapTool : public ::testing::Test {
protected:
    // The program writes its log under the install directory's log folder, which must exist before
    // a run.
    void SetUp() override { std::filesystem::create_directories(dir_ + "/log"); }

    // The configuration: the test's own lines first (the first pair of a
    // key is the one bound), then the test directory's.
    std::string Config(const std::string &own) const
    {
        const std::string path = dir_ + "/kvt_ldaptool.cfg";
        // The test's own text comes first so it can override any key, since the first pair of a
        // key binds; log_level 4 keeps the detail lines the tests look for, and server, port and
        // credentials come from the test service environment.
        kvt::progtest::WriteConfig(path, own + "install_path = \"" + dir_ + "\"\nlog_level = 4\nserver = " +
                            ServiceEnv("KVT_LDAP_HOST") + "\nport = " + ServiceEnv("KVT_LDAP_PORT") +
                            "\nidentity = \"" + ServiceEnv("KVT_LDAP_ADMIN_DN") + "\"\npassword = \"" +
                            ServiceEnv("KVT_LDAP_ADMIN_PASSWORD") + "\"\nbasedn = \"" + TestDirectory::People() +
                            "\"\nfilter = \"(uid=%s)\"\n");
        return path;
    }

    kvt::progtest::Outcome Run(const std::string &config, std::vector<std::string> args = {})
    {
        // Every run reads the given configuration file, with the extra arguments after it.
        std::vector<std::string> argv = {kProgram, "-f", config};
        argv.insert(argv.end(), args.begin(), args.end());
        // The run has 20 seconds and must end by exiting, not by a signal.
        auto outcome = kvt::progtest::RunProgram(argv, dir_, 20);
        EXPECT_TRUE(outcome.end.exited);
        return outcome;
    }

    // The day's log file (there is one per day).
    std::string Log() const
    {
        // Gives the first file whose name starts with the log prefix, or empty text when none;
        // tests that run several times clear the folder first so this finds only the latest run's
        // log.
        for (const auto &entry : std::filesystem::directory_iterator(dir_ + "/log")) {
            if (entry.path().filename().string().rfind("kvt_ldaptool.log.", 0) == 0) {
                return ReadFile(entry.path());
            }
        }
        return "";
    }

    kvt::test::TempDir temp_;
    // Declared after temp_ so the temporary directory exists when its path is taken.
    const std::string dir_ = temp_.Path();
    // The process id in entry names keeps runs in different processes from colliding in the shared
    // directory.
    const std::string suffix_ = "-" + std::to_string(getpid());
};

TEST_F(LdapTool, BindOnlyWithoutAUser)
{
    // With no -u the program binds and ends without searching, and prints nothing because no
    // change is made.
    const auto outcome = Run(Config(""));
    EXPECT_EQ(outcome.end.status, 0);
    EXPECT_EQ(outcome.out, "");
    const std::string log = Log();
    EXPECT_NE(log.find("LDAPTOOL : bind was successful"), std::string::npos) << log;
    EXPECT_NE(log.find("***************************[END]**************************"), std::string::npos);
    EXPECT_EQ(CountOf(log, "search ldap"), 0);
    // The admin password never appears in the log; it shows as asterisks of the same length.
    EXPECT_EQ(CountOf(log, ServiceEnv("KVT_LDAP_ADMIN_PASSWORD")), 0);
    EXPECT_NE(log.find("bind as " + ServiceEnv("KVT_LDAP_ADMIN_DN") + "/" +
                       std::string(ServiceEnv("KVT_LDAP_ADMIN_PASSWORD").size(), '*') + " to "),
              std::string::npos);
}

struct BindFailureCase {
    const char *name;
    std::string own;
    std::string line;
};

TEST_F(LdapTool, BindFailuresEndTheRunWithStatusZero)
{
    int closed_port = 0;
    // Binding and then closing leaves a loopback port that nothing listens on.
    close(kvt::svctest::BindLoopback(SOCK_STREAM, &closed_port));
    const BindFailureCase cases[] = {
        {"wrong password", "password = \"not-the-Pw9\"\n", "LDAPTOOL : bind failed with invalid credentials"},
        {"no server", "port = " + std::to_string(closed_port) + "\n",
         "bind to 127.0.0.1: " + std::to_string(closed_port) + " failed - Can't contact LDAP server"},
        // The plain server does not speak TLS: the run must not fall back.
        {"TLS required", "tls_mode = yes\n", " failed - "},
    };
    for (const BindFailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the folder makes Log read this case's file only.
        std::filesystem::remove_all(dir_ + "/log");
        std::filesystem::create_directories(dir_ + "/log");
        const auto outcome = Run(Config(c.own), {"-u", "alice", "-n", "whatever1"});
        // A failed bind still ends with status 0 and no output, and neither the configured nor the
        // new password reaches the log.
        EXPECT_EQ(outcome.end.status, 0);
        EXPECT_EQ(outcome.out, "");
        const std::string log = Log();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(CountOf(log, "search ldap"), 0) << log;
        EXPECT_EQ(CountOf(log, "not-the-Pw9"), 0);
        EXPECT_EQ(CountOf(log, "whatever1"), 0);
    }
}

// A server that takes the connection and never answers.
class SilentServer {
public:
    // listen with a backlog of 4 lets the kernel complete connections that are never answered.
    SilentServer() : fd_(kvt::svctest::BindLoopback(SOCK_STREAM, &port_)) { listen(fd_, 4); }
    ~SilentServer() { close(fd_); }
    int port() const { return port_; }

private:
    int port_ = 0;  // before fd_: the socket's initialiser sets it
    int fd_ = -1;
};

TEST_F(LdapTool, BindAnswerThatNeverComesTimesOut)
{
    SilentServer silent;
    // The bind request gets no answer, so the program logs its wait and then a timeout.
    const auto outcome = Run(Config("port = " + std::to_string(silent.port()) + "\n"), {"-u", "alice"});
    EXPECT_EQ(outcome.end.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(Log().find("LDAPTOOL : waiting for bind result.."), std::string::npos);
    EXPECT_NE(Log().find("failed - timeout"), std::string::npos) << Log();
}

TEST_F(LdapTool, SignalEndsTheRunWithStatusOne)
{
    SilentServer silent;
    kvt::progtest::Process child({kProgram, "-f", Config("port = " + std::to_string(silent.port()) + "\n")}, dir_);
    // Waiting for this log line makes the signal arrive while the program waits for the bind
    // answer.
    ASSERT_TRUE(kvt::progtest::WaitUntil([&] { return Log().find("waiting for bind result") != std::string::npos; }, 30));
    child.Signal(SIGTERM);
    const auto end = child.Wait(30);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    // SIGTERM ends the run with status 1 and logged lines naming signal 15.
    EXPECT_EQ(end->status, 1);
    EXPECT_NE(Log().find("LDAPTOOL : *******[Receive KILL[15] signal]******"), std::string::npos) << Log();
    EXPECT_NE(Log().find("LDAPTOOL : Process stop....."), std::string::npos);
}

TEST_F(LdapTool, LookUpReportsTheEntry)
{
    TestDirectory directory;
    const std::string uid = "report" + suffix_;
    const std::string dn = directory.AddPerson(uid, {{"cn", "Report Person"}, {"mail", "report@example.com"}});
    // The three attribute names make the program report cn and mail and report telephoneNumber as
    // not found; the other optional attributes are logged as not set.
    const auto outcome = Run(Config("userrealname_attr = cn\nuseremail_attr = mail\nuserphone_attr = telephoneNumber\n"),
                             {"-u", uid});
    EXPECT_EQ(outcome.end.status, 0);
    EXPECT_EQ(outcome.out, "");
    const std::string log = Log();
    const std::string filter = "(uid=" + uid + ")";
    for (const std::string &line : std::vector<std::string>{
             "LDAPTOOL : search ldap(" + TestDirectory::People() + ", " + filter + ") start",
             "LDAPTOOL : search ldap(" + TestDirectory::People() + ", " + filter + ") end",
             "LDAPTOOL : checking user[" + dn + "]'s userrealname is [Report Person]",
             "LDAPTOOL : checking user[" + dn + "]'s useremail is [report@example.com]",
             "LDAPTOOL : useremailex_attr attribute not set",
             "LDAPTOOL : user[" + dn + "]'s userphone not found",
             "LDAPTOOL : extra5_attr attribute not set",
             "LDAPTOOL : userpassword_attr attribute not set or -n config not set",
         }) {
        // Each line, ended by its newline, must appear exactly once.
        EXPECT_EQ(CountOf(log, line + "\n"), 1) << line << "\n" << log;
    }
}

struct SearchCase {
    const char *name;
    std::string user;
    std::string line;
};

TEST_F(LdapTool, SearchOutcomes)
{
    TestDirectory directory;
    // The uid holds a literal asterisk.
    const std::string star = "star*" + suffix_;
    const std::string star_dn = directory.AddPerson(star, {});
    // Two entries share one cn so that a cn filter finds both.
    directory.AddPerson("twin-a" + suffix_, {{"cn", "Twin" + suffix_}});
    directory.AddPerson("twin-b" + suffix_, {{"cn", "Twin" + suffix_}});
    const SearchCase cases[] = {
        {"missing user", "nobody" + suffix_, "LDAPTOOL : ldap_count_entries() error.. - object not found"},
        // The name's "*" is a character, not a wildcard: only the entry that holds it.
        {"star in the name", star, "LDAPTOOL : checking user[" + star_dn + "]'s userrealname is [" + star + "]"},
        {"star alone", "*", "LDAPTOOL : ldap_count_entries() error.. - object not found"},
        {"filter injection", "x)(uid=*", "LDAPTOOL : ldap_count_entries() error.. - object not found"},
    };
    for (const SearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_ + "/log");
        std::filesystem::create_directories(dir_ + "/log");
        const auto outcome = Run(Config("userrealname_attr = cn\n"), {"-u", c.user});
        EXPECT_EQ(outcome.end.status, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    }
    // The log checked here is the last case's: the user text's parentheses and asterisk go into
    // the filter as a backslash and two hex digits each, so it matches no entry.
    EXPECT_NE(Log().find("(uid=x\\29\\28uid=\\2a)"), std::string::npos) << Log();

    std::filesystem::remove_all(dir_ + "/log");
    std::filesystem::create_directories(dir_ + "/log");
    // Two matching entries stop the run before any change, so nothing is printed even with -n.
    const auto twins = Run(Config("filter = \"(cn=%s)\"\n"), {"-u", "Twin" + suffix_, "-n", "x"});
    EXPECT_EQ(twins.out, "");
    EXPECT_NE(Log().find("LDAPTOOL : ldap_count_entries() error.. - got ambiguous search result (2 results)"),
              std::string::npos)
        << Log();
}

TEST_F(LdapTool, PasswordChangeReplacesThePassword)
{
    TestDirectory directory;
    const std::string uid = "change" + suffix_;
    const std::string dn = directory.AddPerson(uid, {{"userPassword", "old-Pw1"}});
    ASSERT_EQ(TestDirectory::Bind(dn, "old-Pw1"), LDAP_SUCCESS);
    const std::string new_password = "N3w pass'word";
    const auto outcome = Run(Config("userpassword_attr = userPassword\n"), {"-u", uid, "-n", new_password});
    EXPECT_EQ(outcome.end.status, 0);
    // Standard output carries only the change's result code, 0 on success.
    EXPECT_EQ(outcome.out, "0\n");
    // The value goes as the directory's password format wants it: quoted,
    // each character a little-endian 16-bit unit; it is what now binds.
    std::string expected;
    // Appending a zero byte after each character of the quoted password gives the 16-bit
    // little-endian unit of each ASCII character.
    for (const char ch : "\"" + new_password + "\"") {
        expected += ch;
        expected += '\0';
    }
    EXPECT_EQ(directory.Value(dn, "userPassword"), expected);
    // The stored value now binds and the old password no longer does.
    EXPECT_EQ(TestDirectory::Bind(dn, expected), LDAP_SUCCESS);
    EXPECT_EQ(TestDirectory::Bind(dn, "old-Pw1"), LDAP_INVALID_CREDENTIALS);
    const std::string log = Log();
    // The log shows the new password as asterisks of its length and never the password itself.
    EXPECT_NE(log.find("LDAPTOOL : changing user[" + dn + "]'s userPassword => [" +
                       std::string(new_password.size(), '*') + "]"),
              std::string::npos)
        << log;
    EXPECT_EQ(CountOf(log, new_password), 0);
    EXPECT_EQ(CountOf(log, "old-Pw1"), 0);
}

// The new password is text of the locale's character set; the directory
// gets it as UTF-16LE. Text that is not valid in that set changes nothing.
TEST_F(LdapTool, NonAsciiPasswordIsSentAsUtf16)
{
    TestDirectory directory;
    const std::string korean_utf16("\x22\0\x5c\xd5\x00\xae\xc9\0\x74\0\xe9\0\x22\0", 14);  // "한글Été"
    struct Case {
        const char *locale;
        std::string password;
        std::optional<std::string> stored;  // nullopt: refused
    } cases[] = {
        {"C.UTF-8", "\xed\x95\x9c\xea\xb8\x80\xc3\x89t\xc3\xa9", korean_utf16},
        {"ko_KR.EUC-KR", "\xc7\xd1\xb1\xdb", std::string("\x22\0\x5c\xd5\x00\xae\x22\0", 8)},
        {"C.UTF-8", "caf\xe9", std::nullopt},
        {"ko_KR.EUC-KR", "\xc7\xd1\xb1", std::nullopt},
    };
    // One configuration serves every case; each case uses a new entry so that an earlier change
    // cannot affect a later one.
    const std::string config = Config("userpassword_attr = userPassword\n");
    int n = 0;
    for (const Case &c : cases) {
        const std::string uid = "wide" + std::to_string(n++) + suffix_;
        const std::string dn = directory.AddPerson(uid, {{"userPassword", "old-Pw1"}});
        // LC_ALL is set only around the run, so the child inherits the case's locale and later
        // runs start without it.
        setenv("LC_ALL", c.locale, 1);
        const auto outcome = Run(config, {"-u", uid, "-n", c.password});
        unsetenv("LC_ALL");
        if (c.stored) {
            EXPECT_EQ(outcome.end.status, 0) << c.locale;
            EXPECT_EQ(outcome.out, "0\n") << c.locale;
            EXPECT_EQ(directory.Value(dn, "userPassword"), *c.stored) << c.locale;
        } else {
            // A refused text ends the run with status 1, nothing on standard output, a message on
            // standard error, and the old password left in place.
            EXPECT_EQ(outcome.end.status, 1) << c.locale;
            EXPECT_EQ(outcome.out, "") << c.locale;
            EXPECT_NE(outcome.err.find("-n value is not valid"), std::string::npos) << outcome.err;
            EXPECT_EQ(directory.Value(dn, "userPassword"), "old-Pw1") << "nothing changed, " << c.locale;
        }
    }
}

TEST_F(LdapTool, PasswordChangeTheServerRefusesPrints53)
{
    // Under this base the server refuses the change; its result code is printed as is, while the
    // status stays 0 and the password is masked in the log.
    const std::string base = ServiceEnv("KVT_LDAP_FROZEN_BASE");
    const auto outcome = Run(Config("basedn = \"" + base + "\"\nuserpassword_attr = userPassword\n"),
                             {"-u", "carol", "-n", "secret99"});
    EXPECT_EQ(outcome.end.status, 0);
    EXPECT_EQ(outcome.out, "53\n");
    EXPECT_NE(Log().find("LDAPTOOL : user[uid=carol," + base + "]'s new password[********] is malformed.."),
              std::string::npos)
        << Log();
    EXPECT_EQ(CountOf(Log(), "secret99"), 0);
}

TEST_F(LdapTool, NoChangeWithoutPasswordAttribute)
{
    TestDirectory directory;
    const std::string uid = "keep" + suffix_;
    const std::string dn = directory.AddPerson(uid, {{"userPassword", "keep-Pw1"}});
    // Without userpassword_attr the -n value is ignored: nothing is printed and the old password
    // still binds.
    const auto outcome = Run(Config(""), {"-u", uid, "-n", "other-Pw2"});
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(Log().find("LDAPTOOL : userpassword_attr attribute not set or -n config not set"), std::string::npos);
    EXPECT_EQ(TestDirectory::Bind(dn, "keep-Pw1"), LDAP_SUCCESS);
}

TEST_F(LdapTool, WithoutDnModeTheNameIsTheTarget)
{
    TestDirectory directory;
    const std::string uid = "plain" + suffix_;
    const std::string dn = directory.AddPerson(uid, {{"userPassword", "plain-Pw1"}});
    // With user_dn_mode off the -u text itself is the entry name, so the real-name lookup reports
    // the uid and the modify fails because it is no DN; the old password still binds.
    const auto outcome =
        Run(Config("user_dn_mode = no\nuserrealname_attr = cn\nuserpassword_attr = userPassword\n"),
            {"-u", uid, "-n", "other-Pw2"});
    EXPECT_EQ(outcome.out, "");  // the name is no DN: the server refuses the change
    EXPECT_NE(Log().find("LDAPTOOL : checking user[" + uid + "]'s userrealname is [" + uid + "]"), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("LDAPTOOL : ldap_modify() error.."), std::string::npos);
    EXPECT_EQ(TestDirectory::Bind(dn, "plain-Pw1"), LDAP_SUCCESS);
}

TEST_F(LdapTool, CommandLine)
{
    const std::string usage =
        "\tUsage : LDAPTOOL\n\t\t-f  : file name\n\t\t-u  : user name\n\t\t-p  : user password\n"
        "\t\t-n  : user new password\n\t\t-X  : debug mode\n";
    // -h prints the usage and ends with status 0.
    const auto help = kvt::progtest::RunProgram({kProgram, "-h"}, dir_);
    EXPECT_EQ(help.end.status, 0);
    EXPECT_EQ(help.out, usage);

    // Letters it does not know are ignored: the run goes on.
    const auto other = Run(Config(""), {"-q", "-p", "x"});
    // -p is accepted and the unknown -q ignored; the run still binds.
    EXPECT_EQ(other.end.status, 0);
    EXPECT_NE(Log().find("LDAPTOOL : bind was successful"), std::string::npos);

    // A configuration that cannot be read ends the run with status 1 and a message on standard
    // error.
    const auto missing = kvt::progtest::RunProgram({kProgram, "-f", dir_ + "/none.cfg"}, dir_);
    EXPECT_EQ(missing.end.status, 1);
    EXPECT_EQ(missing.err, "\nCan't read config file[" + dir_ + "/none.cfg]\n");

    // 256 characters is one over the 255 allowed for -u, so the run ends with status 1.
    const auto long_name = Run(Config(""), {"-u", std::string(256, 'u')});
    EXPECT_EQ(long_name.end.status, 1);
    EXPECT_NE(long_name.err.find("-u value is longer than 255 characters"), std::string::npos) << long_name.err;

    // A filter with two %s places is refused with status 1 and a message naming the filter.
    const auto bad_filter = Run(Config("filter = \"(uid=%s)(cn=%s)\"\n"), {"-u", "alice"});
    EXPECT_EQ(bad_filter.end.status, 1);
    EXPECT_NE(bad_filter.err.find("filter"), std::string::npos) << bad_filter.err;
}

} // namespace
