// How the synchroniser turns a source row into statement texts: escaping,
// password encodings and the three lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KVTRDBSyncRow.h"

namespace {

// Each replacement resumes after the text it inserted, so "aaa" with a to aa gives six a's rather
// than looping, and an absent pattern leaves the text untouched.
TEST(RDBSyncReplace, ReplacesLeftToRightWithoutSearchingInsertedText)
{
    const struct {
        const char *text, *from, *to, *result;
    } cases[] = {
        {"a\\b\\", "\\", "\\\\", "a\\\\b\\\\"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "x", "y", "abc"},
        {"''", "'", "\\'", "\\'\\'"},
        {"", "'", "\\'", ""},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        replace(text, c.from, c.to);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(RDBSyncEscape, PutsABackslashBeforeBackslashesAndQuotes)
{
    const struct {
        const char *value, *escaped;
    } cases[] = {
        {"pa'ss", "pa\\'ss"},
        {"\\'", "\\\\\\'"},
        {"\"q\"", "\\\"q\\\""},
        {"plain", "plain"},
        {nullptr, ""},
    };
    for (const auto &c : cases) {
        // A null value escapes to an empty string rather than failing.
        EXPECT_EQ(KVTRDBSyncEscape(c.value), c.escaped) << (c.value != nullptr ? c.value : "(null)");
    }
}

// The source's own text is encoded; escaping comes later, where the stored
// form is placed into a statement.
TEST(RDBSyncEncode, EncodesTheSourcesPasswordAsConfigured)
{
    // hexa writes the first 16 bytes as 32 hex digits, padding short input with zero bytes. "abc"
    // is 616263 followed by 26 zeros, and a 19-byte input keeps only its first 16. Mode names
    // match exactly: "HEXA" and a null mode store the text as it is.
    const std::string zeros26(26, '0');
    const struct {
        const char *mode;
        std::string password, stored;
    } cases[] = {
        {"hexa", "abc", "616263" + zeros26},
        {"hexa", "0123456789abcdefXYZ", "30313233343536373839616263646566"},
        {"hexa", "a'b", "612762" + zeros26},
        {"hexa", "a\\b", "615c62" + zeros26},
        {"base64", "a'b", "YSdi"},
        {"base64", "S\"q\\'", "UyJxXCc="},
        {"none", "a'b", "a'b"},
        {"HEXA", "abc", "abc"},
        {nullptr, "abc", "abc"},
    };
    for (const auto &c : cases) {
        std::string stored;
        ASSERT_TRUE(KVTRDBSyncEncodePassword(c.password, c.mode, &stored)) << (c.mode != nullptr ? c.mode : "(null)");
        EXPECT_EQ(stored, c.stored) << (c.mode != nullptr ? c.mode : "(null)") << " " << c.password;
    }
}

TEST(RDBSyncEncode, Base64MustLeaveRoomForItsTerminator)
{
    // base64 of 189 bytes is 63 × 4 = 252 characters, which fits with its terminator. 190 bytes
    // need 64 × 4 = 256, which does not.
    std::string stored;
    ASSERT_TRUE(KVTRDBSyncEncodePassword(std::string(189, 'x'), "base64", &stored));
    EXPECT_EQ(stored.size(), 252u);
    stored = "unchanged";
    EXPECT_FALSE(KVTRDBSyncEncodePassword(std::string(190, 'x'), "base64", &stored));
    // A failed encoding leaves the output string as it was.
    EXPECT_EQ(stored, "unchanged");
}

TEST(RDBSyncLists, BuildsAssignmentColumnAndValueLists)
{
    // Fields in order: user name, password, seed, time stamp, whether to set the password, then
    // optional column names and their values. A null and an empty optional value both become NULL.
    RDBSyncRowInput in{"o'neil",
                       "pw'1",
                       "se'ed",
                       "20260101120000",
                       true,
                       {"dept_name", "user_real_name", "note"},
                       {"Sales & 'Co'", nullptr, ""}};
    const RDBSyncLists lists = KVTRDBSyncBuildLists(in);
    EXPECT_EQ(lists.assignments, "user_password = aes_encrypt('pw\\'1', 'se\\'ed'), dept_name = 'Sales & \\'Co\\'', "
                                 "user_real_name = NULL, note = NULL, change_date = '20260101120000'");
    // create_date and change_date are appended to the columns, and both take the same time stamp
    // in the values.
    EXPECT_EQ(lists.columns, "user_name, user_password, dept_name, user_real_name, note, create_date, change_date");
    EXPECT_EQ(lists.values, "'o\\'neil', aes_encrypt('pw\\'1', 'se\\'ed'), 'Sales & \\'Co\\'', NULL, NULL, "
                            "'20260101120000', '20260101120000'");

    in.update_password = false;
    in.optional_keys.clear();
    // Without a password update or optional columns, the assignments still set user_name and
    // change_date, so an update is never empty.
    EXPECT_EQ(KVTRDBSyncBuildLists(in).assignments, "user_name = 'o\\'neil', change_date = '20260101120000'");
}

// Built for a target connection, every literal is written as that server
// reads it: one that reads no backslash escapes gets doubled quotes.
TEST(RDBSyncLists, LiteralsAreWrittenAsTheTargetReadsThem)
{
    // The literal dialect of the target decides the escaping. With doubled quotes the backslash in
    // a\b' stays single ('a\b'''); with backslash escapes both characters get one ('a\\b\'').
    KVTSqlInstance target{};
    std::snprintf(target.type, sizeof target.type, "%s", "mysql");
    target.literal.dialect = KVT_SQL_LITERAL_QUOTES;
    RDBSyncRowInput in{"o'neil", "pw\\'1", "seed", "20260101120000", true, {"note"}, {"a\\b'"}, &target};
    EXPECT_EQ(KVTRDBSyncBuildLists(in).values,
              "'o''neil', aes_encrypt('pw\\''1', 'seed'), 'a\\b''', '20260101120000', '20260101120000'");

    target.literal.dialect = KVT_SQL_LITERAL_BACKSLASHES;
    EXPECT_EQ(KVTRDBSyncBuildLists(in).values,
              "'o\\'neil', aes_encrypt('pw\\\\\\'1', 'seed'), 'a\\\\b\\'', '20260101120000', '20260101120000'");
}

} // namespace
