// Lengths and copies to a stop byte, trimming and moving stretches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KVTBaseString.h"

namespace {

TEST(StringStop, LengthsAndCopies)
{
    // LenToCh counts the bytes before the stop byte, at most n, and answers 0 for a negative n.
    // LenToSp also stops at a tab or a newline, and at the terminator even when n is larger.
    // LenSafe is strlen capped at n.
    EXPECT_EQ(KVTBaseStringLenToCh("key=value", 9, '='), 3);
    EXPECT_EQ(KVTBaseStringLenToCh("keyvalue", 5, '='), 5);
    EXPECT_EQ(KVTBaseStringLenToCh("=", -2, '='), 0);
    EXPECT_EQ(KVTBaseStringLenToSp("ab\tc", 4), 2);
    EXPECT_EQ(KVTBaseStringLenToSp("ab\ncd", 5), 2);
    EXPECT_EQ(KVTBaseStringLenToSp("ab", 5), 2);  // the terminator stops it
    EXPECT_EQ(KVTBaseStringLenToSp("abcd", 3), 3);
    EXPECT_EQ(KVTBaseStringLenSafe("abc", 10), 3);
    EXPECT_EQ(KVTBaseStringLenSafe("abcdef", 4), 4);
    EXPECT_EQ(KVTBaseStringLenSafe("abc", 0), 0);

    char out[8];
    memset(out, 'Z', sizeof out);
    // CpyToCh copies up to the stop byte or n bytes, then terminates and answers the copied count.
    // CpyToSp does the same up to the first blank.
    EXPECT_EQ(KVTBaseStringCpyToCh(out, "key=value", 9, '='), 3);
    EXPECT_STREQ(out, "key");
    EXPECT_EQ(KVTBaseStringCpyToCh(out, "keyvalue", 4, '='), 4);
    EXPECT_STREQ(out, "keyv");
    EXPECT_EQ(out[5], 'Z');  // n + 1 bytes written, no more
    EXPECT_EQ(KVTBaseStringCpyToCh(out, "=x", 2, '='), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(KVTBaseStringCpyToSp(out, "word rest", 9), 4);
    EXPECT_STREQ(out, "word");
    EXPECT_EQ(KVTBaseStringCpyToSp(out, "longword", 3), 3);
    EXPECT_STREQ(out, "lon");
}

// AdjCpy drops leading and trailing whitespace but keeps inner blanks; CptCpy also drops the inner
// blanks. "  \n" keeps its newline while "   " becomes empty, and inner newlines stay. Only n
// bytes are read, so "xy  z" with 3 gives "xy".
TEST(StringTrim, AdjAndCptCopies)
{
    const struct {
        const char *text;
        int n;
        const char *adj;
        const char *cpt;
    } cases[] = {
        {"  ab\t\n", 6, "ab", "ab"},
        {" a b c ", 7, "a b c", "abc"},
        {"  \n", 3, "\n", "\n"},
        {"   ", 3, "", ""},
        {"", 0, "", ""},
        {"\ta\nb \n", 6, "a\nb", "a\nb"},
        {"xy  z", 3, "xy", "xy"},
    };
    for (const auto &c : cases) {
        char out[16];
        EXPECT_EQ(KVTBaseStringAdjCpy(out, c.text, c.n), static_cast<int>(strlen(c.adj))) << c.text;
        EXPECT_STREQ(out, c.adj);
        EXPECT_EQ(KVTBaseStringCptCpy(out, c.text, c.n), static_cast<int>(strlen(c.cpt))) << c.text;
        EXPECT_STREQ(out, c.cpt);
    }
}

TEST(StringTrim, InPlace)
{
    char text[] = " a b\tc \n";
    // RmSpace deletes every whitespace byte in place, including \v, \f and \r, and a null pointer
    // has no effect.
    KVTBaseStringRmSpace(text);
    EXPECT_STREQ(text, "abc");
    char spaces[] = "\v\f\r x";
    KVTBaseStringRmSpace(spaces);
    EXPECT_STREQ(spaces, "x");
    KVTBaseStringRmSpace(nullptr);

    // LenBack trims trailing blanks and tabs, but a final newline stops it, so "ab \t\n" keeps all
    // 5 bytes. A negative n comes back unchanged. LenRmtSpToLen strips the newline too, giving 2.
    EXPECT_EQ(KVTBaseStringLenBack("ab \t\n", 5), 5);
    EXPECT_EQ(KVTBaseStringLenBack("ab \t", 4), 2);
    EXPECT_EQ(KVTBaseStringLenBack("  ", 2), 0);
    EXPECT_EQ(KVTBaseStringLenBack("x", -4), -4);
    EXPECT_EQ(KVTBaseStringLenRmtSpToLen("ab \t\n", 5), 2);

    char tail[] = "ab \t\nzz";
    // RmtSpToLen trims within the first n bytes and terminates there, which cuts off the "zz"
    // beyond them.
    EXPECT_EQ(KVTBaseStringRmtSpToLen(tail, 5), 2);
    EXPECT_STREQ(tail, "ab");
    char whole[] = "value \n";
    EXPECT_EQ(KVTBaseStringRmtSp(whole), 5);
    EXPECT_STREQ(whole, "value");
    char other[] = "v\t";
    EXPECT_EQ(KVTBaseStringRmTailSpace(other), 1);
    EXPECT_STREQ(other, "v");

    char line[] = "line\n";
    // RmNln removes one trailing newline and answers the new length; a second call changes
    // nothing.
    EXPECT_EQ(KVTBaseStringRmNln(line), 4);
    EXPECT_STREQ(line, "line");
    EXPECT_EQ(KVTBaseStringRmNln(line), 4);
    char empty[] = "";
    EXPECT_EQ(KVTBaseStringRmNln(empty), 0);
}

TEST(StringSegment, MoveAndCopy)
{
    char moved[] = "123456";
    // MoveSeg moves len bytes to a new offset and blanks the source bytes the destination does not
    // cover: "123" from 0 to 2 gives "  1236", and from 3 to 1 gives "1456  ". CopySeg leaves the
    // source bytes as they are. Equal offsets or a zero length change nothing.
    EXPECT_EQ(KVTBaseStringMoveSeg(moved, 0, 2, 3), 0);
    EXPECT_STREQ(moved, "  1236");
    char left[] = "123456";
    KVTBaseStringMoveSeg(left, 3, 1, 3);
    EXPECT_STREQ(left, "1456  ");
    char apart[] = "123456";
    KVTBaseStringMoveSeg(apart, 0, 4, 2);
    EXPECT_STREQ(apart, "  3412");
    char copied[] = "123456";
    EXPECT_EQ(KVTBaseStringCopySeg(copied, 0, 2, 3), 0);
    EXPECT_STREQ(copied, "121236");
    char same[] = "123";
    KVTBaseStringMoveSeg(same, 1, 1, 2);
    KVTBaseStringMoveSeg(same, 0, 1, 0);
    EXPECT_STREQ(same, "123");
}

TEST(StringSegment, Shifts)
{
    char shl[] = "abcdef";
    // ShlLen shifts the first n bytes left by the count within those n, fills with blanks and
    // answers n. A count past n blanks them all.
    EXPECT_EQ(KVTBaseStringShlLen(shl, 4, 1), 4);
    EXPECT_STREQ(shl, "bcd ef");
    char all[] = "abcdef";
    EXPECT_EQ(KVTBaseStringShlLen(all, 3, 5), 3);
    EXPECT_STREQ(all, "   def");

    char shr[8] = "ab";
    // Shr shifts the whole string right, pads with blanks and answers the new length. ShrLen does
    // this for the first n bytes and terminates after n plus the count, so "abc" with count 1
    // becomes " abc". Shl drops leading bytes and leaves an empty string when the count exceeds
    // the length.
    EXPECT_EQ(KVTBaseStringShr(shr, 2), 4);
    EXPECT_STREQ(shr, "  ab");
    char shrLen[8] = "abcZZZZ";
    EXPECT_EQ(KVTBaseStringShrLen(shrLen, 3, 1), 4);
    EXPECT_STREQ(shrLen, " abc");

    char text[] = "abcd";
    EXPECT_EQ(KVTBaseStringShl(text, 1), 3);
    EXPECT_STREQ(text, "bcd");
    EXPECT_EQ(KVTBaseStringShl(text, 5), 0);
    EXPECT_STREQ(text, "");
}

} // namespace
