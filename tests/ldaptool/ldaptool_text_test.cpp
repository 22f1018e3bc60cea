// The texts kvt_ldaptool sends: escaped filter values and the password value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "KVTLdapToolText.h"

namespace {

// Each of *, (, ), backslash and NUL becomes a backslash and two lowercase hex digits; every other
// byte, including non-ASCII ones, is copied as it is.
TEST(LdapToolText, FilterValuesAreEscaped)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"jdoe", "jdoe"},
        {"*", "\\2a"},
        {"a(b)c", "a\\28b\\29c"},
        {"back\\slash", "back\\5cslash"},
        {std::string("nul\0byte", 8), "nul\\00byte"},
        {"x)(uid=*", "x\\29\\28uid=\\2a"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // other bytes go as they are
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVTLdapToolEscapeFilterValue(c.in), c.out) << c.in;
    }
}

TEST(LdapToolText, PasswordValueIsQuotedUtf16)
{
    const std::string korean_utf16("\x22\0\x5c\xd5\x00\xae\xc9\0\x74\0\xe9\0\x22\0", 14);  // "한글Été"
    struct Case {
        std::string password, charset;
        // nullopt means the password is refused: bytes that are not complete characters of the
        // charset, or a charset that is unknown.
        std::optional<std::string> value;
    } cases[] = {
        {"abc", "UTF-8", std::string("\x22\0\x61\0\x62\0\x63\0\x22\0", 10)},
        {"", "UTF-8", std::string("\x22\0\x22\0", 4)},
        {"\xed\x95\x9c\xea\xb8\x80\xc3\x89t\xc3\xa9", "UTF-8", korean_utf16},
        {"\xc7\xd1\xb1", "EUC-KR", std::nullopt},  // cut inside a character
        {"\xc7\xd1\xb1\xdb", "EUC-KR", std::string("\x22\0\x5c\xd5\x00\xae\x22\0", 8)},
        {"caf\xe9", "UTF-8", std::nullopt},          // a Latin-1 byte: not UTF-8
        {"\xed\x95", "UTF-8", std::nullopt},         // cut short
        {"\xff\xfe", "EUC-KR", std::nullopt},
        {"abc", "NO-SUCH-CHARSET", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KVTLdapToolPasswordValue(c.password, c.charset), c.value) << c.password << " in " << c.charset;
    }
    // 511 one-byte characters plus the two quotes make 513 characters, two bytes each, so 1026
    // bytes.
    EXPECT_EQ(KVTLdapToolPasswordValue(std::string(511, 'p'), "UTF-8")->size(), 1026u);
}

TEST(LdapToolText, InputCharsetFollowsTheLocale)
{
    struct Case {
        const char *lc_all;
        const char *charset;
    } cases[] = {
        {"C.UTF-8", "UTF-8"}, {"ko_KR.EUC-KR", "EUC-KR"}, {"ko_KR.euckr", "EUC-KR"}, {"ko_KR.utf8@x", "UTF-8"},
        {"C", "UTF-8"},
    };
    const char *saved = getenv("LC_ALL");
    // The value is copied at once, since setenv may overwrite the storage getenv pointed to.
    const std::string previous = saved != nullptr ? saved : "";
    for (const Case &c : cases) {
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_EQ(KVTLdapToolInputCharset(), c.charset) << c.lc_all;
    }
    // The environment is put back, or LC_ALL is removed, so later tests see the locale they
    // started with.
    if (saved != nullptr) {
        setenv("LC_ALL", previous.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

} // namespace
