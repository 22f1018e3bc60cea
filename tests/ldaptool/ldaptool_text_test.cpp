// The texts kvt_ldaptool sends: escaped filter values and the password value.
#include <gtest/gtest.h>

#include "KVTLdapToolText.h"

namespace {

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

TEST(LdapToolText, PasswordValueIsQuotedAndWidened)
{
    EXPECT_EQ(KVTLdapToolPasswordValue("abc"), std::string("\x22\0\x61\0\x62\0\x63\0\x22\0", 10));
    EXPECT_EQ(KVTLdapToolPasswordValue(""), std::string("\x22\0\x22\0", 4));
    EXPECT_EQ(KVTLdapToolPasswordValue(std::string(511, 'p')).size(), 1026u);
}

TEST(LdapToolText, MaskHasOneStarPerCharacter)
{
    EXPECT_EQ(KVTLdapToolMask("secret"), "******");
    EXPECT_EQ(KVTLdapToolMask(""), "");
    EXPECT_EQ(KVTLdapToolMask(nullptr), "");
}

} // namespace
