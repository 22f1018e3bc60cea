// Byte classes shared by the text utilities.
#ifndef KVT_BASE_STRING_CHARS_H
#define KVT_BASE_STRING_CHARS_H

#include <cctype>

namespace kvt::base::chars {

// <ctype.h> wants the byte as unsigned char.
inline int Byte(char c)
{
    return static_cast<unsigned char>(c);
}
inline bool IsDigit(char c)
{
    return std::isdigit(Byte(c)) != 0;
}
inline bool IsHexDigit(char c)
{
    return std::isxdigit(Byte(c)) != 0;
}
inline bool IsWordChar(char c)
{
    return std::isalnum(Byte(c)) != 0 || c == '_';
}
inline char Upper(char c)
{
    return static_cast<char>(std::toupper(Byte(c)));
}
inline char Lower(char c)
{
    return static_cast<char>(std::tolower(Byte(c)));
}
inline bool IsBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}
inline bool IsBlankTabOrNewline(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}
// Value of a hexadecimal digit of either case.
inline int HexValue(char c)
{
    return IsDigit(c) ? c - '0' : Lower(c) - 'a' + 10;
}

} // namespace kvt::base::chars

#endif
