// Texts kvt_ldaptool sends to the directory: filter values and the
// replacement password value.
#ifndef KVT_LDAPTOOL_TEXT_H
#define KVT_LDAPTOOL_TEXT_H

#include <optional>
#include <string>

// The value escaped for an LDAP search filter (RFC 4515): "*", "(", ")", "\"
// and the zero byte as a backslash and two lower-case hexadecimal digits.
std::string KVTLdapToolEscapeFilterValue(const std::string &value);

// The character set of the text the tool is given on its command line: the
// locale's (LC_ALL, LC_CTYPE or LANG; its codeset part when the locale is
// not installed here), UTF-8 when none is named.
std::string KVTLdapToolInputCharset();

// The password value: the password in double quotes, converted from charset
// to UTF-16LE (no terminator). nullopt when the password is not valid text
// of that character set, or the character set is unknown.
std::optional<std::string> KVTLdapToolPasswordValue(const std::string &password, const std::string &charset);

#endif
