// Small text services: MAC address clean-up, certificate name match, URL
// percent coding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KVTBaseMisc.h"

namespace {

TEST(CleanMacAddr, DropsSeparatorsAndLowers)
{
    const struct {
        const char *in;
        int length;
        const char *out;
    } cases[] = {
        {"00-1A-2B-3C-4D-5E", 17, "001a2b3c4d5e"},
        {"0011.2233.4455", 14, "001122334455"},
        {"AA:BB:CC:DD:EE:FF:00", 20, "aabbccddeeff"},  // 12 characters, the rest ignored
        {"aa bb cc", 8, "aabbcc"},
        {"00-1A-2B", 4, "001"},                        // only the first length bytes
        {"GZ-XY", 5, "gzxy"},                          // any character, hexadecimal or not
        {"00-1A", 0, ""},
        {"00-1A", -3, ""},
    };
    for (const auto &c : cases) {
        // Room for 12 characters and a terminator, prefilled with 'Z' so that a missing terminator
        // shows.
        char out[13];
        memset(out, 'Z', sizeof out);
        KVTBaseMiscCleanMacAddr(out, c.in, c.length);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // A null input leaves the output untouched.
    char out[13] = "unchanged";
    KVTBaseMiscCleanMacAddr(out, nullptr, 5);
    EXPECT_STREQ(out, "unchanged");
}

TEST(CheckCertIssuer, EveryComponentValueMustOccur)
{
    // A 127-byte value still matches; a 128-byte value fails even though the text holds it in
    // full.
    const std::string longValue(127, 'v');
    const std::string tooLong(128, 'v');
    const struct {
        std::string name;
        std::string text;
        int result;
    } cases[] = {
        {"/O=Acme/CN=Root", "cn=root,o=ACME inc", 0},
        {"/O=Acme/CN=Root", "o=acme", -1},
        {"/C=KR/O=Example/CN=Root CA", "CN=Root CA, O=Example, C=KR", 0},
        {"/CN=a=b", "ab", 0},            // later '=' of a value are dropped
        {"/CN=a=b", "a=b", -1},
        {"/x/CN=Root", "root", 0},       // a component without '=' matches anything
        {"/", "x", 0},
        {"", "x", -1},
        {"/CN=Root", "", -1},
        {"CN=Root", "root", 0},          // the first byte is never examined
        {"/CN=" + longValue, "x" + longValue, 0},
        {"/CN=" + tooLong, tooLong, -1}, // never matched on a cut value
        {"/CN=Roo", "xxROOT", 0},
        {"/CN=Roots", "roo", -1},
    };
    for (const auto &c : cases) {
        // 0 when every value in the name occurs in the text, ignoring case; -1 otherwise, and also
        // for a null name or text.
        EXPECT_EQ(KVTBaseMiscCheckCertIssuer(c.name.c_str(), c.text.c_str()), c.result) << c.name << " in " << c.text;
    }
    EXPECT_EQ(KVTBaseMiscCheckCertIssuer(nullptr, "x"), -1);
    EXPECT_EQ(KVTBaseMiscCheckCertIssuer("/CN=x", nullptr), -1);
}

TEST(UrlCoding, Decode)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a%2Fb%41", "a/bA"}, {"a+b", "a+b"},       {"", ""},          {"%7e%7E", "~~"},
        {"%00x", std::string("\0x", 2)}, {"%zz", "S"}, {"50%", "50%"}, {"5%4", "5%4"},
        {"%e2%82%AC", "\xe2\x82\xac"},
    };
    for (const auto &c : cases) {
        char out[32];
        memset(out, 'Z', sizeof out);
        // The return is the decoded length, which counts an embedded NUL from %00. '+' stays as it
        // is, and a '%' without two characters after it is copied unchanged. Because the buffer is
        // prefilled with 'Z', the terminator check below is meaningful.
        ASSERT_EQ(KVTBaseMiscUrlDecode(c.in.c_str(), out), static_cast<int>(c.out.size())) << c.in;
        EXPECT_EQ(std::string(out, c.out.size()), c.out) << c.in;
        EXPECT_EQ(out[c.out.size()], '\0') << c.in;
    }
}

TEST(UrlCoding, Encode)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a b/9~Z", "a%20b%2F9%7EZ"},
        {"", ""},
        {"AZaz09-._", "AZaz09-._"},
        {"\xe2\x82\xac+%", "%E2%82%AC%2B%25"},
        {"'\";$(x)", "%27%22%3B%24%28x%29"},
    };
    for (const auto &c : cases) {
        // Letters, digits, '-', '.' and '_' pass unchanged. Every other byte, '~' and multibyte
        // UTF-8 included, becomes '%' and two upper-case hexadecimal digits.
        char out[64];
        memset(out, 'Z', sizeof out);
        EXPECT_EQ(KVTBaseMiscUrlEncode(c.in.c_str(), out), static_cast<int>(c.out.size())) << c.in;
        EXPECT_STREQ(out, c.out.c_str());
        // Decoding the encoded text must return the input and its length, so on these cases each
        // call undoes the other.
        char back[64] = {};
        EXPECT_EQ(KVTBaseMiscUrlDecode(out, back), static_cast<int>(c.in.size()));
        EXPECT_EQ(std::string(back), c.in);
    }
}

} // namespace
