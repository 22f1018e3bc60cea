// Filter escaping, the password value and the log's mask.
#include "KVTLdapToolText.h"

#include <cstdio>

#include "KVTBaseString.h"

std::string KVTLdapToolEscapeFilterValue(const std::string &value)
{
    std::string escaped;
    for (const char ch : value) {
        if (ch == '*' || ch == '(' || ch == ')' || ch == '\\' || ch == '\0') {
            char hex[4];
            snprintf(hex, sizeof hex, "\\%02x", static_cast<unsigned char>(ch));
            escaped += hex;
        } else {
            escaped += ch;
        }
    }
    return escaped;
}

std::string KVTLdapToolPasswordValue(const std::string &password)
{
    const std::string quoted = "\"" + password + "\"";
    std::string wide;
    wide.reserve(quoted.size() * 2);
    for (const char ch : quoted) {
        wide += ch;
        wide += '\0';
    }
    return wide;
}

std::string KVTLdapToolMask(const char *secret)
{
    std::string mask(secret != nullptr ? std::string(secret).size() + 1 : 1, '\0');
    KVTBaseStringMask(mask.data(), secret, static_cast<int>(mask.size()));
    return mask.c_str();
}
