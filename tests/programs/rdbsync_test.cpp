// kvtrdbsync against the test MariaDB: the source kvtsrc.src_member, the
// target aaa_user, the seed in aaad_db_config. What is written, what is
// deleted, what the report counts, what the log never shows, and how the
// run ends when something is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseTestSupport.h"
#include "program_config.h"
#include "program_db.h"
#include "program_process.h"
#include "responder.h"

namespace {

using namespace kvt::progtest;
using kvt::test::ReadFile;
using kvt::test::TempDir;

// The seed holds a quote and a backslash: it goes into every statement.
constexpr const char *kSeedLiteral = "Seed''Kv\\\\7";

// One source row. Each field holds its text, or the marker "<null>" for SQL NULL.
struct Source {
    std::string login, passwd, dept, real_name, email;  // "<null>" for NULL
};

// Each test starts with empty source and target tables, the password seed stored, and one target
// user, "gone", that no source row names. The delete policy always has something to remove.
class RDBSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seed goes in through the same SQL literal that Password uses to decrypt, so both see
        // the same stored seed.
        db_.Run({"delete from kvtsrc.src_member", "delete from aaa_user",
                 "delete from aaad_db_config where config_name = 'password_seed'",
                 std::string("insert into aaad_db_config (config_name, config_value) values ('password_seed', '") +
                     kSeedLiteral + "')",
                 "insert into aaa_user (user_name, change_date) values ('gone', '20200101000000')"});
    }
    void TearDown() override { db_.Run({"delete from aaad_db_config where config_name = 'password_seed'"}); }

    static std::string Literal(const std::string &value)
    {
        if (value == "<null>") {
            return "NULL";
        }
        std::string literal = "'";
        for (char c : value) {
            if (c == '\'' || c == '\\') {
                literal += c;
            }
            literal += c;
        }
        return literal + "'";
    }

    void AddSource(const std::vector<Source> &rows)
    {
        for (const Source &r : rows) {
            db_.Run({"insert into kvtsrc.src_member (login, passwd, dept, real_name, email) values (" +
                     Literal(r.login) + ", " + Literal(r.passwd) + ", " + Literal(r.dept) + ", " +
                     Literal(r.real_name) + ", " + Literal(r.email) + ")"});
        }
    }

    // Runs kvtrdbsync once; log_ gets its log file.
    Outcome Sync(const std::string &extra = "")
    {
        // kvtrdbsync runs to completion before its log file is read, so log_ always holds the
        // whole run.
        const Outcome run = RunProgram({Program("kvtrdbsync"), "-f", RDBSyncConfig(dir_.Path(), extra)}, dir_.Path());
        log_ = ReadFile(dir_ / "log/kvtrdbsync.log");
        return run;
    }

    std::string Password(const std::string &user)
    {
        // Decrypts with the stored seed, giving the encoded form the target kept. With the default
        // configuration that is the source's own text, as the first test expects.
        return db_.Value(std::string("select aes_decrypt(user_password, '") + kSeedLiteral +
                         "') from aaa_user where user_name = " + Literal(user));
    }

    // user_name, dept_name, user_real_name, user_email_address, create_date, change_date
    std::vector<std::string> Row(const std::string &user)
    {
        const auto rows = db_.Rows("select user_name, dept_name, user_real_name, user_email_address, create_date, "
                                   "change_date from aaa_user where user_name = " + Literal(user));
        return rows.empty() ? std::vector<std::string>{} : rows[0];
    }

    // Searches anywhere in the log, so a line prefix is enough.
    bool Logged(const std::string &text) { return log_.find(text) != std::string::npos; }

    // In every report checked here, total equals skips plus inserts, updates and deletes: for
    // example 7 = 3 + 2 + 1 + 1.
    void ExpectReport(int total, int skip, int insert, int update, int removed)
    {
        EXPECT_TRUE(Logged(": [ALL]                    RESULT OF RDBSYNC PROCESS\n")) << log_;
        EXPECT_TRUE(Logged(": [ALL] Result : Total Count        = [" + std::to_string(total) + "] EA\n"));
        EXPECT_TRUE(Logged(": [ALL] Result : Skip Count         = [" + std::to_string(skip) + "] EA\n"));
        EXPECT_TRUE(Logged(": [ALL] Result : Insert Count       = [" + std::to_string(insert) + "] EA\n"));
        EXPECT_TRUE(Logged(": [ALL] Result : Update Count       = [" + std::to_string(update) + "] EA\n"));
        EXPECT_TRUE(Logged(": [ALL] Result : Delete Count       = [" + std::to_string(removed) + "] EA\n"));
    }

    TempDir dir_;
    Db db_;
    std::string log_;
};

TEST_F(RDBSync, CopiesTheSourceUpdatesExistingUsersDeletesTheOthersAndReports)
{
    const std::string alice_pw = "pa'ss\\1\"x";
    AddSource({{"alice", alice_pw, "Sales", "Alice A", "a@x"},
               {"bob", "bob-secret-pw", "", "Bob", "<null>"},
               {"", "nameless-pw", "<null>", "<null>", "<null>"},
               {"carol", "<null>", "<null>", "<null>", "<null>"},
               {"dave", "", "<null>", "<null>", "<null>"},
               {"o'neil\\", "neil-secret-pw", "<null>", "<null>", "<null>"}});
    // bob exists beforehand, with an old department and no create_date, so the run updates him
    // rather than inserting.
    db_.Run({"insert into aaa_user (user_name, dept_name, change_date) values ('bob', 'Old', '20200101000000')"});

    const Outcome run = Sync();
    EXPECT_TRUE(run.end.exited && run.end.status == 0) << run.err;

    EXPECT_EQ(Password("alice"), alice_pw);
    EXPECT_EQ(Password("bob"), "bob-secret-pw");
    EXPECT_EQ(Password("o'neil\\"), "neil-secret-pw");
    const auto alice = Row("alice");
    ASSERT_EQ(alice.size(), 6u);
    EXPECT_EQ(alice[1], "Sales");
    EXPECT_EQ(alice[2], "Alice A");
    EXPECT_EQ(alice[3], "a@x");
    EXPECT_EQ(alice[4].size(), 14u);
    // An insert stamps create_date and change_date with the same run time.
    EXPECT_EQ(alice[5], alice[4]);
    const auto bob = Row("bob");
    ASSERT_EQ(bob.size(), 6u);
    EXPECT_EQ(bob[1], "<null>");  // an empty source value sets NULL
    EXPECT_EQ(bob[2], "Bob");
    EXPECT_EQ(bob[3], "<null>");
    EXPECT_EQ(bob[4], "<null>");  // an update leaves create_date alone
    EXPECT_EQ(bob[5], alice[5]);  // every row of the run carries its time stamp
    EXPECT_TRUE(Row("gone").empty());
    EXPECT_TRUE(Row("carol").empty());
    EXPECT_TRUE(Row("dave").empty());
    EXPECT_EQ(db_.Value("select count(*) from aaa_user"), "3");

    ExpectReport(7, 3, 2, 1, 1);
    EXPECT_EQ(CountOf(log_, ": [WARNING] KVTRDBSyncDoAction(): user_name is NULL, skip..\n"), 1);
    EXPECT_EQ(CountOf(log_, ": [WARNING] KVTRDBSyncDoAction(): user_password is NULL, skip..\n"), 2);
    EXPECT_TRUE(Logged(": [ALL] ************************[START UP]************************\n"));
    EXPECT_TRUE(Logged(": [ALL] ***************************[END]**************************\n"));
    // The logged statement masks the password and seed. The expected masks have one asterisk per
    // character of the raw values: 13 for bob-secret-pw and 9 for the stored seed.
    EXPECT_TRUE(Logged("KVTRDBSyncDoAction(): Target SQL[update aaa_user set user_password = aes_encrypt('*************', "
                       "'*********'), dept_name = NULL, user_real_name = 'Bob'"));
    // Neither a password nor the seed shows in the log, in any form.
    for (const char *secret : {"pa'ss", "pa\\'ss", "bob-secret-pw", "neil-secret-pw", "nameless-pw", "Seed'Kv", "Seed\\'Kv"}) {
        EXPECT_FALSE(Logged(secret)) << secret;
    }
}

TEST_F(RDBSync, AnUpdateCanKeepTheStoredPassword)
{
    // bob's old password is encrypted with the same seed, so Password can read it back after the
    // run.
    db_.Run({std::string("insert into aaa_user (user_name, user_password, change_date) values ('bob', "
                         "aes_encrypt('old-pw', '") + kSeedLiteral + "'), '20200101000000')"});
    AddSource({{"bob", "new-pw", "Ops", "Bob", "<null>"}, {"alice", "alice-pw", "<null>", "<null>", "<null>"}});
    // pw_update_flag = 0 keeps bob's stored password, while his other columns and change_date are
    // still updated. A new user still gets a password on insert.
    const Outcome run = Sync("pw_update_flag = 0\n");
    EXPECT_TRUE(run.end.exited && run.end.status == 0);
    EXPECT_EQ(Password("bob"), "old-pw");
    EXPECT_EQ(Row("bob")[1], "Ops");
    EXPECT_NE(Row("bob")[5], "20200101000000");
    EXPECT_EQ(Password("alice"), "alice-pw");
    ExpectReport(3, 0, 1, 1, 1);
}

// The found-rows count: a row that matches counts as updated even when
// nothing in it changes.
TEST_F(RDBSync, ASecondRunOfTheSameRowsCountsUpdates)
{
    AddSource({{"alice", "alice-pw", "Sales", "<null>", "<null>"}, {"bob", "bob-pw", "<null>", "<null>", "<null>"}});
    Sync();
    ExpectReport(3, 0, 2, 0, 1);
    const Outcome run = Sync();
    EXPECT_TRUE(run.end.exited && run.end.status == 0);
    // gone was removed by the first run, so the second deletes nothing. Both rows are found again
    // and count as updates: total 2.
    ExpectReport(2, 0, 0, 2, 0);
    EXPECT_EQ(Password("alice"), "alice-pw");
}

TEST_F(RDBSync, PasswordsAreEncodedAsConfigured)
{
    const struct {
        const char *mode;
        std::string password, stored;
    } cases[] = {
        {"hexa", "abc", "616263" + std::string(26, '0')},
        {"hexa", "0123456789abcdefXYZ", "30313233343536373839616263646566"},
        {"hexa", "a'b", "612762" + std::string(26, '0')},
        {"base64", "a'b", "YSdi"},
        {"none", "a'b", "a'b"},
    };
    for (const auto &c : cases) {
        // Each mode starts from empty tables, so the single user is always an insert encoded with
        // that mode.
        db_.Run({"delete from kvtsrc.src_member", "delete from aaa_user"});
        AddSource({{"user", c.password, "<null>", "<null>", "<null>"}});
        const Outcome run = Sync(std::string("check_pw_encode = ") + c.mode + "\n");
        EXPECT_TRUE(run.end.exited && run.end.status == 0) << c.mode;
        EXPECT_EQ(Password("user"), c.stored) << c.mode << " " << c.password;
    }
}

// Whatever a password holds, the target stores the encoding of the source's
// own text: decoded, it is the source's password again.
TEST_F(RDBSync, EveryPasswordDecodesToTheSourcesOwn)
{
    const std::vector<std::string> passwords = {
        "Sq'uote1", "Dq\"uote", "Back\\slash", "end\\", "'\"\\'", "\xed\x95\x9c\xea\xb8\x80\xc3\x89t\xc3\xa9",
    };
    const struct {
        const char *mode;
        const char *decoded;  // the stored form decoded in SQL; %s: the stored form
    } encodings[] = {
        {"none", "%s"},
        {"hexa", "trim(trailing char(0) from unhex(%s))"},
        {"base64", "from_base64(%s)"},
    };
    for (const auto &e : encodings) {
        db_.Run({"delete from kvtsrc.src_member", "delete from aaa_user"});
        std::vector<Source> rows;
        for (size_t i = 0; i < passwords.size(); ++i) {
            rows.push_back({"u" + std::to_string(i), passwords[i], "<null>", "<null>", "<null>"});
        }
        AddSource(rows);
        const Outcome run = Sync(std::string("check_pw_encode = ") + e.mode + "\n");
        ASSERT_TRUE(run.end.exited && run.end.status == 0) << e.mode << "\n" << log_;
        const std::string stored = std::string("aes_decrypt(user_password, '") + kSeedLiteral + "')";
        char decoded[256];
        snprintf(decoded, sizeof decoded, e.decoded, stored.c_str());
        for (size_t i = 0; i < passwords.size(); ++i) {
            EXPECT_EQ(db_.Value(std::string("select ") + decoded + " from aaa_user where user_name = 'u" +
                                std::to_string(i) + "'"),
                      passwords[i])
                << e.mode;
        }
    }
}

// hexa keeps 16 bytes; a longer password is cut, with a warning that names
// the user and never the password.
TEST_F(RDBSync, HexaSaysWhichPasswordsItCuts)
{
    // A 21-byte password is cut with a warning; one of exactly 16 bytes is stored whole and not
    // warned about.
    AddSource({{"longpw", "0123456789abcdef-more", "<null>", "<null>", "<null>"},
               {"exact", "0123456789abcdef", "<null>", "<null>", "<null>"}});
    const Outcome run = Sync("check_pw_encode = hexa\n");
    EXPECT_TRUE(run.end.exited && run.end.status == 0);
    EXPECT_TRUE(Logged(": [WARNING] KVTRDBSyncDoAction(): user[longpw]'s password is longer than 16 bytes, hexa keeps "
                       "its first 16\n"))
        << log_;
    EXPECT_FALSE(Logged("user[exact]'s password is longer"));
    // Not even the kept first 16 bytes show in the log.
    EXPECT_EQ(CountOf(log_, "0123456789abcdef"), 0);
}

TEST_F(RDBSync, APasswordTooLongForBase64IsSkipped)
{
    // 200 bytes would need 268 base64 characters, beyond the limit, so that row is skipped with an
    // error naming only the length. The other row is still inserted: report 3, 1, 1, 0, 1.
    AddSource({{"long", std::string(200, 'p'), "<null>", "<null>", "<null>"},
               {"short", "short-pw", "<null>", "<null>", "<null>"}});
    const Outcome run = Sync("check_pw_encode = base64\n");
    EXPECT_TRUE(run.end.exited && run.end.status == 0);
    EXPECT_TRUE(Logged(": [ERROR] KVTRDBSyncDoAction(): BASE64 Encoding failed [200]\n"));
    EXPECT_TRUE(Row("long").empty());
    EXPECT_EQ(Password("short"), "c2hvcnQtcHc=");
    ExpectReport(3, 1, 1, 0, 1);
}

TEST_F(RDBSync, AnEmptySourceStillAppliesTheDeletePolicy)
{
    const Outcome run = Sync();
    EXPECT_TRUE(run.end.exited && run.end.status == 0);
    EXPECT_TRUE(Row("gone").empty());
    // With no source rows the delete policy still runs: gone is the only change, counted once.
    ExpectReport(1, 0, 0, 0, 1);
}

TEST_F(RDBSync, TheSecondDeletePolicyNeedsItsValue)
{
    // sync_flag = 2 without its policy value warns and then deletes nothing, with every counter 0.
    // Adding the value makes the same run delete gone.
    const Outcome without = Sync("sync_flag = 2\n");
    EXPECT_TRUE(without.end.exited && without.end.status == 0);
    EXPECT_TRUE(Logged(": [WARNING] KVTRDBSyncDoAction(): sync_flag is 2, but sync_flag_policy_name_value is NULL, "
                       "skip..\n"));
    EXPECT_FALSE(Row("gone").empty());
    ExpectReport(0, 0, 0, 0, 0);

    const Outcome with = Sync("sync_flag = 2\nsync_flag_policy_name_value = radius\n");
    EXPECT_TRUE(with.end.exited && with.end.status == 0);
    EXPECT_TRUE(Row("gone").empty());
    ExpectReport(1, 0, 0, 0, 1);
}

// A run that cannot go through writes and deletes nothing, logs no report
// and ends with status 1.
TEST_F(RDBSync, ARunThatEndsEarlyChangesNothingAndFails)
{
    const kvt::test::RefusingPort nowhere;
    const struct {
        std::string extra;
        std::string line;
        bool seed = true;
    } cases[] = {
        {"member = \"\"\n", "KVTRDBSyncDoAction(): member/user_name/user_password matching field name does not set"},
        {"s_db_port = \"" + std::to_string(nowhere.port()) + "\"\n", "KVTRDBSyncDoAction(): Source SQL socket is NULL"},
        {"t_db_port = \"" + std::to_string(nowhere.port()) + "\"\n", "KVTRDBSyncDoAction(): Target SQL socket is NULL"},
        {"", "KVTRDBSyncDoAction(): Can't get password_seed..", false},
        {"member = no_such_table\n",
         "KVTRDBSyncDoAction(): DB query error, select login, passwd, dept, real_name, email from no_such_table order by 1: "},
        {"member = src_member\nuser_name = login\ns_db_select_query = \"select ${user_name}%s from ${member}\"\n",
         "KVTRDBSyncDoAction(): Source SQL[select login, dept, real_name, email from src_member] gives 4 columns, 5 needed"},
    };
    // Each case breaks one prerequisite: the field mapping, the source or target connection, the
    // seed, the source table, or the column count. Every one must end with status 1 and an ERROR
    // line, then "[END]" but no report, leaving gone in place and adding no alice.
    for (const auto &c : cases) {
        db_.Run({"delete from kvtsrc.src_member"});
        AddSource({{"alice", "alice-pw", "<null>", "<null>", "<null>"}});
        if (!c.seed) {
            db_.Run({"delete from aaad_db_config where config_name = 'password_seed'"});
        }
        const Outcome run = Sync(c.extra);
        EXPECT_TRUE(run.end.exited && run.end.status == 1) << c.line;
        EXPECT_TRUE(Logged(": [ERROR] " + c.line)) << c.line << "\n" << log_;
        EXPECT_TRUE(Logged("[END]")) << c.line;
        EXPECT_FALSE(Logged("RESULT OF RDBSYNC PROCESS")) << c.line;
        EXPECT_FALSE(Row("gone").empty()) << c.line;
        EXPECT_TRUE(Row("alice").empty()) << c.line;
        // Restores the seed, gone and empty tables that SetUp gives, since a case may have removed
        // the seed.
        SetUp();
    }
}

} // namespace
