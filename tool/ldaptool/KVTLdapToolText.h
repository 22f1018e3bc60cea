// Texts kvt_ldaptool sends to the directory: filter values and the
// replacement password value.
#ifndef KVT_LDAPTOOL_TEXT_H
#define KVT_LDAPTOOL_TEXT_H

#include <string>

// The value escaped for an LDAP search filter (RFC 4515): "*", "(", ")", "\"
// and the zero byte as a backslash and two lower-case hexadecimal digits.
std::string KVTLdapToolEscapeFilterValue(const std::string &value);

// The password value: the password in double quotes, each byte widened to a
// 16-bit little-endian unit with a zero high byte (UTF-16LE for ASCII).
std::string KVTLdapToolPasswordValue(const std::string &password);

// One '*' per character of secret, as every password appears in the log.
std::string KVTLdapToolMask(const char *secret);

#endif
