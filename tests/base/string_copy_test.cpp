// Bounded copies, duplication, builders, masking and shell words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BaseTestSupport.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseString.h"

namespace {

// Every bounded writer is checked against a canary behind the size it is given.
class Guarded {
public:
    // The whole 64-byte buffer starts as '#'; size is how much of it the function under test may
    // write.
    explicit Guarded(int size) : size_(size) { memset(buf_, '#', sizeof buf_); }
    char *Data() { return buf_; }
    bool Intact() const
    {
        // Only bytes at or past the permitted size are checked. A negative size permits nothing,
        // so the whole buffer must stay '#'.
        for (size_t i = static_cast<size_t>(size_ < 0 ? 0 : size_); i < sizeof buf_; ++i) {
            if (buf_[i] != '#') {
                return false;
            }
        }
        return true;
    }

private:
    int size_;
    char buf_[64];
};

// NCpy writes at most size bytes including the terminator, so "abcdef" into 4 gives "abc". Size 0
// or below writes nothing, and a null source gives an empty string. In every row the destination
// is returned.
TEST(StringNCpy, BoundedAndTerminated)
{
    const struct {
        const char *src;
        int size;
        const char *expected;  // null: nothing written
    } cases[] = {
        {"abcdef", 4, "abc"}, {"abcdef", 1, ""}, {"abcdef", 0, nullptr}, {"abcdef", -5, nullptr},
        {"", 8, ""},          {"abc", 4, "abc"}, {"abc", 64, "abc"},     {nullptr, 4, ""},
    };
    for (const auto &c : cases) {
        Guarded out(c.size);
        EXPECT_EQ(KVTBaseStringNCpy(out.Data(), c.src, c.size), out.Data());
        EXPECT_TRUE(out.Intact()) << c.size;
        if (c.expected != nullptr) {
            EXPECT_STREQ(out.Data(), c.expected);
        } else {
            EXPECT_EQ(out.Data()[0], '#');
        }
    }
}

// SafeCopy stops at the first blank, at max bytes or at size-1 bytes, and answers the terminator's
// address. " abc" stops at once with an empty result at offset 0. An empty source answers null,
// although the output still reads as empty.
TEST(StringSafeCopy, StopsAtBlankMaxOrSize)
{
    const struct {
        const char *src;
        int size;
        int max;
        const char *expected;
        int end;  // terminator position, -1 for a null result
    } cases[] = {
        {"abc def", 16, 16, "abc", 3}, {"abcdef", 4, 16, "abc", 3}, {"abcdef", 16, 2, "ab", 2},
        {"abc", 1, 16, "", 0},          {"abc", 16, 0, "", 0},       {" abc", 16, 16, "", 0},
        {"", 16, 16, "", -1},
    };
    for (const auto &c : cases) {
        Guarded out(c.size);
        char *end = KVTBaseStringSafeCopy(out.Data(), c.src, c.size, c.max);
        EXPECT_STREQ(out.Data(), c.expected) << c.src;
        EXPECT_TRUE(out.Intact());
        if (c.end < 0) {
            EXPECT_EQ(end, nullptr);
        } else {
            EXPECT_EQ(end, out.Data() + c.end);
        }
    }
    // With size 0 nothing is written and the destination itself comes back.
    Guarded none(0);
    EXPECT_EQ(KVTBaseStringSafeCopy(none.Data(), "abc", 0, 4), none.Data());
    EXPECT_TRUE(none.Intact());
}

TEST(StringSafeDup, CopiesOrLogs)
{
    char *copy = KVTBaseStringSafeDup("text");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "text");
    free(copy);

    kvt::test::TempDir dir;
    kvt::test::LogToFile log(dir / "a.log", 1);
    EXPECT_EQ(KVTBaseStringSafeDup(nullptr), nullptr);
    // Only the part of the log line after its first 24 characters is compared, so the fixed error
    // text is checked without what comes before it.
    EXPECT_EQ(log.Content().substr(24), " : [ERROR] KVTBaseStringSafeDup: null string pointer \n");
}

// SetStr copies n source bytes, replaces each separator with the given string and answers the
// output length. "a,b,c" with "::" gives 7 bytes. With n=3 only "a,b" is read, and the empty
// replacement drops the comma. StrToSqlType puts a backslash before each single quote, so 4 bytes
// become 5 and "''" becomes 4.
TEST(StringBuilders, SetStrAndSqlType)
{
    char out[32];
    EXPECT_EQ(KVTBaseStringSetStr(out, "a,b,c", 5, ',', "::"), 7);
    EXPECT_STREQ(out, "a::b::c");
    EXPECT_EQ(KVTBaseStringSetStr(out, "a,b,c", 3, ',', ""), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(KVTBaseStringStrToSqlType(out, "it's", 4), 5);
    EXPECT_STREQ(out, "it\\'s");
    EXPECT_EQ(KVTBaseStringStrToSqlType(out, "''", 2), 4);
    EXPECT_STREQ(out, "\\'\\'");
}

// MatchStr answers 1 when the word is a prefix of one comma-separated item: "wlan" matches
// "wlan1", but "lan" matches nothing and "eth01" is longer than "eth0". The empty word matches, an
// empty item does not stop the search, and a null list answers 0.
TEST(StringBuilders, MatchStr)
{
    EXPECT_EQ(KVTBaseStringMatchStr("eth0,wlan1", "wlan"), 1);
    EXPECT_EQ(KVTBaseStringMatchStr("eth0,wlan1", "lan"), 0);
    EXPECT_EQ(KVTBaseStringMatchStr("eth0,wlan1", "eth0"), 1);
    EXPECT_EQ(KVTBaseStringMatchStr("eth0,wlan1", ""), 1);
    EXPECT_EQ(KVTBaseStringMatchStr("eth0,,x", "x"), 1);
    EXPECT_EQ(KVTBaseStringMatchStr("eth0", "eth01"), 0);
    EXPECT_EQ(KVTBaseStringMatchStr(nullptr, "a"), 0);
}

// Mask writes one '*' per secret byte, cut to size-1 plus a terminator, so size 4 gives three. A
// null or empty secret gives an empty string, and size 1 leaves room only for the terminator.
TEST(StringMask, OneAsteriskPerCharacter)
{
    const struct {
        const char *secret;
        int size;
        const char *expected;
    } cases[] = {
        {"s3cr3t", 64, "******"}, {"s3cr3t", 4, "***"}, {"", 8, ""}, {nullptr, 8, ""}, {"x", 1, ""},
    };
    for (const auto &c : cases) {
        Guarded out(c.size);
        EXPECT_EQ(KVTBaseStringMask(out.Data(), c.secret, c.size), out.Data());
        EXPECT_STREQ(out.Data(), c.expected);
        EXPECT_TRUE(out.Intact());
    }
    // With size 0 not even a terminator is written.
    Guarded none(0);
    KVTBaseStringMask(none.Data(), "abc", 0);
    EXPECT_TRUE(none.Intact());
    EXPECT_EQ(none.Data()[0], '#');
}

// What the shell makes of a quoted word is the original text, whatever it holds.
TEST(StringShellQuote, RoundTripsThroughTheShell)
{
    // Each text is quoted and passed to the shell as the argument of printf '%s', which prints it
    // without reading escapes. The pipe's output must equal the text, whatever quotes, blanks or
    // command substitutions it holds.
    for (const std::string text : {"plain", "", "it's", "a b; rm -rf /tmp/x", "$(id) `id` \"q\" \\", "''"}) {
        char quoted[256];
        ASSERT_GT(KVTBaseStringShellQuote(quoted, text.c_str(), sizeof quoted), 0);
        const std::string command = "printf '%s' " + std::string(quoted);
        FILE *shell = popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        char back[256] = {0};
        const size_t n = fread(back, 1, sizeof back - 1, shell);
        pclose(shell);
        EXPECT_EQ(std::string(back, n), text) << quoted;
    }
}

// ShellQuote answers the quoted length or -1. "abcde" needs 7 characters plus a terminator,
// exactly 8, so one more byte fails. That failure leaves an empty string and writes nothing past
// the size. A null text fails as well.
TEST(StringShellQuote, RefusesWhatDoesNotFit)
{
    char out[8];
    EXPECT_EQ(KVTBaseStringShellQuote(out, "abcde", 8), 7);
    EXPECT_STREQ(out, "'abcde'");
    Guarded small(8);
    EXPECT_EQ(KVTBaseStringShellQuote(small.Data(), "abcdef", 8), -1);
    EXPECT_STREQ(small.Data(), "");
    EXPECT_TRUE(small.Intact());
    EXPECT_EQ(KVTBaseStringShellQuote(out, "a'b", 8), -1);  // 'a'\''b' needs 9 bytes
    EXPECT_EQ(KVTBaseStringShellQuote(out, nullptr, 8), -1);
}

} // namespace
