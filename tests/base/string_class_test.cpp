// Character classes, number parsing, case and comparison.
#include <gtest/gtest.h>

#include <string>

#include "KVTBaseString.h"

namespace {

// One table row for a function that takes a text and a count: n is how many bytes to examine and
// expected is the function's answer.
struct CountedCase {
    const char *text;
    int n;
    int expected;
};

// n bounds the scan. "12a" with n=2 passes because the 'a' is never reached, and a zero or
// negative n examines nothing and answers 1. IsFloat accepts digits and dots but fails on a second
// dot, a sign or an exponent, while a lone "." passes. AllowedChars answers 0 for accepted text,
// including the empty text and the row with an embedded NUL, and -1 when a dash or a blank
// appears.
TEST(StringClass, CountedTests)
{
    const struct {
        int (*fn)(const char *, int);
        CountedCase c;
    } cases[] = {
        {KVTBaseStringIsDigit, {"0123456789", 10, 1}}, {KVTBaseStringIsDigit, {"12a", 3, 0}},
        {KVTBaseStringIsDigit, {"12a", 2, 1}},         {KVTBaseStringIsDigit, {"x", 0, 1}},
        {KVTBaseStringIsDigit, {"x", -3, 1}},          {KVTBaseStringIsHex, {"09afAF", 6, 1}},
        {KVTBaseStringIsHex, {"0g", 2, 0}},            {KVTBaseStringIsFloat, {"1.5", 3, 1}},
        {KVTBaseStringIsFloat, {"1.5.", 4, 0}},        {KVTBaseStringIsFloat, {".", 1, 1}},
        {KVTBaseStringIsFloat, {"-1", 2, 0}},          {KVTBaseStringIsFloat, {"1e5", 3, 0}},
        {KVTBaseStringAllowedChars, {"abc/Z.9", 7, 0}}, {KVTBaseStringAllowedChars, {"a\0b", 3, 0}},
        {KVTBaseStringAllowedChars, {"a-b", 3, -1}},   {KVTBaseStringAllowedChars, {"a b", 3, -1}},
        {KVTBaseStringAllowedChars, {"", 0, 0}},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(row.fn(row.c.text, row.c.n), row.c.expected) << row.c.text << " n " << row.c.n;
    }
}

// An identifier must start with a letter: a leading digit or underscore, a dash, empty text and a
// null pointer all answer 0. The password check accepts empty text and underscores, but rejects
// '!' and bytes above 0x7F.
TEST(StringClass, WordTests)
{
    EXPECT_EQ(KVTBaseStringIsIdentifier("a1_b"), 1);
    EXPECT_EQ(KVTBaseStringIsIdentifier("1a"), 0);
    EXPECT_EQ(KVTBaseStringIsIdentifier("_a"), 0);
    EXPECT_EQ(KVTBaseStringIsIdentifier("a-b"), 0);
    EXPECT_EQ(KVTBaseStringIsIdentifier(""), 0);
    EXPECT_EQ(KVTBaseStringIsIdentifier(nullptr), 0);
    EXPECT_EQ(KVTBaseStringIsPasswd("Ab_9"), 1);
    EXPECT_EQ(KVTBaseStringIsPasswd(""), 1);
    EXPECT_EQ(KVTBaseStringIsPasswd("a!"), 0);
    EXPECT_EQ(KVTBaseStringIsPasswd("\xb0\xa1"), 0);
}

// AToILen reads decimal digits within n and stops at the first non-digit; a sign or a leading
// blank gives 0. 4294967297 is 2^32 + 1, so its answer of 1 shows that only the low 32 bits are
// kept, as 0x100000000 answering 0 does for HToILen. HToILen takes both cases, answers 16 for "g"
// and answers 0 for a negative n.
TEST(StringClass, IntegerParsing)
{
    const struct {
        int (*fn)(const char *, int);
        CountedCase c;
    } cases[] = {
        {KVTBaseStringAToILen, {"12ab", 4, 12}},   {KVTBaseStringAToILen, {"-5", 2, 0}},
        {KVTBaseStringAToILen, {" 5", 2, 0}},      {KVTBaseStringAToILen, {"2024", 2, 20}},
        {KVTBaseStringAToILen, {"99", 0, 0}},      {KVTBaseStringAToILen, {"4294967297", 10, 1}},
        {KVTBaseStringHToILen, {"fF", 2, 255}},    {KVTBaseStringHToILen, {"g", 1, 16}},
        {KVTBaseStringHToILen, {"1A", 2, 26}},     {KVTBaseStringHToILen, {"ff", -1, 0}},
        {KVTBaseStringHToILen, {"100000000", 9, 0}},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(row.fn(row.c.text, row.c.n), row.c.expected) << row.c.text << " n " << row.c.n;
    }
}

// AToLLen parses like strtol over the first n bytes: it accepts leading blanks and a sign, stops
// at a non-digit and sees only n bytes, so "12345" with 3 gives 123. 99 ones saturate to LONG_MAX,
// while a count of 100 answers -1. The double and float forms also read only n bytes, take
// exponents, and answer -1.0 or 0.0 for the same rejected counts.
TEST(StringClass, StrtoParsing)
{
    EXPECT_EQ(KVTBaseStringAToLLen(" -5", 3), -5);
    EXPECT_EQ(KVTBaseStringAToLLen("12345", 3), 123);
    EXPECT_EQ(KVTBaseStringAToLLen("7x", 2), 7);
    EXPECT_EQ(KVTBaseStringAToLLen("1", 0), 0);
    const std::string hundred(100, '1');
    EXPECT_EQ(KVTBaseStringAToLLen(hundred.c_str(), 100), -1);
    EXPECT_EQ(KVTBaseStringAToLLen(hundred.c_str(), 99), LONG_MAX);
    EXPECT_DOUBLE_EQ(KVTBaseStringAToDLen("2.5e1xyz", 8), 25.0);
    EXPECT_DOUBLE_EQ(KVTBaseStringAToDLen("1.25", 3), 1.2);
    EXPECT_DOUBLE_EQ(KVTBaseStringAToDLen(hundred.c_str(), 100), -1.0);
    EXPECT_FLOAT_EQ(KVTBaseStringAToFLen("0.1", 3), 0.1f);
    EXPECT_FLOAT_EQ(KVTBaseStringAToFLen("1", -1), 0.0f);
}

// Case conversion changes only ASCII letters and leaves 0xB0 and the blank alone. The ToCh forms
// stop at the stop byte or after n bytes, whichever comes first, so n=2 lowers only "AB".
// CopyLowercase writes n lowered bytes plus a terminator and answers the terminator's address.
// ToUpperMatch answers 0 only when the first text equals the second one upper-cased; a lower-case
// first text fails.
TEST(StringCase, Conversions)
{
    char text[] = "abC d\xb0z";
    KVTBaseStringToUpper(text);
    EXPECT_STREQ(text, "ABC D\xb0Z");
    KVTBaseStringToLower(text);
    EXPECT_STREQ(text, "abc d\xb0z");
    char part[] = "abc=def";
    KVTBaseStringToUpperToCh(part, 7, '=');
    EXPECT_STREQ(part, "ABC=def");
    KVTBaseStringToLowerToCh(part, 2, '=');
    EXPECT_STREQ(part, "abC=def");
    KVTBaseStringToUpperToCh(part, 0, '=');
    EXPECT_STREQ(part, "abC=def");
    char out[8] = "zzzzzzz";
    EXPECT_EQ(KVTBaseStringCopyLowercase(out, "ABcD", 3), out + 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(KVTBaseStringCopyLowercase(out, "AB", 0), out);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(KVTBaseStringToUpperMatch("ABC", "abc", 3), 0);
    EXPECT_EQ(KVTBaseStringToUpperMatch("ABC", "abd", 3), -1);
    EXPECT_EQ(KVTBaseStringToUpperMatch("abc", "abc", 3), -1);
    EXPECT_EQ(KVTBaseStringToUpperMatch("X", "y", 0), 0);
}

// fold set to 1 makes letter case ignored. The other fields are the two texts, the count and the
// expected answer.
struct CompareCase {
    int (*fn)(int, const char *, const char *, int);
    int fold;
    const char *a;
    const char *b;
    int n;
    int expected;
};

// Cmp answers the difference of the first mismatching bytes as they stand, not folded: "abc"
// against "ABD" with fold gives 'c' - 'D' = 31. A shorter text within n, a negative n and a null
// text answer -1, and n=0 answers 0. "\xff" against "a" gives -1 - 97 = -98, so bytes compare as
// signed. SkipSp ignores blanks in the first text. ToSp stops at a blank, but with fold set it
// compares past it.
TEST(StringCompare, Table)
{
    const CompareCase cases[] = {
        {KVTBaseStringCmp, 1, "abc", "ABD", 3, 'c' - 'D'},
        {KVTBaseStringCmp, 1, "abc", "ABD", 2, 0},
        {KVTBaseStringCmp, 0, "abc", "ABC", 1, 'a' - 'A'},
        {KVTBaseStringCmp, 0, "abc", "abcd", 4, -1},
        {KVTBaseStringCmp, 0, "abc", "abc", -1, -1},
        {KVTBaseStringCmp, 0, "abc", "xyz", 0, 0},
        {KVTBaseStringCmp, 0, nullptr, "abc", 1, -1},
        {KVTBaseStringCmp, 0, "\xff", "a", 1, -1 - 'a'},
        {KVTBaseStringCmpSkipSp, 0, "a b", "abc", 3, 0},
        {KVTBaseStringCmpSkipSp, 0, "a c", "abc", 3, 'c' - 'b'},
        {KVTBaseStringCmpSkipSp, 1, "A B", "abc", 3, 0},
        {KVTBaseStringCmpSkipSp, 0, "a b", "ab", 3, -1},
        {KVTBaseStringCmpToSp, 0, "ab x", "ab z", 4, 0},
        {KVTBaseStringCmpToSp, 1, "ab x", "ab z", 4, 'x' - 'z'},
        {KVTBaseStringCmpToSp, 0, "abx", "abz", 3, 'x' - 'z'},
        {KVTBaseStringCmpToSp, 0, "ab", "abc", 3, -1},
    };
    for (const CompareCase &c : cases) {
        EXPECT_EQ(c.fn(c.fold, c.a, c.b, c.n), c.expected)
            << (c.a != nullptr ? c.a : "(null)") << " / " << c.b << " n " << c.n << " fold " << c.fold;
    }
}

} // namespace
