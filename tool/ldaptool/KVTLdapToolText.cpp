// Filter escaping, the password value and the log's mask.
#include "KVTLdapToolText.h"

#include <iconv.h>
#include <langinfo.h>
#include <openssl/crypto.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KVTBaseString.h"

std::string KVTLdapToolEscapeFilterValue(const std::string &value)
{
    std::string escaped;
    for (const char ch : value) {
        // A std::string can hold a zero byte, so it is escaped like the filter's special
        // characters: "(" becomes "\28", zero becomes "\00".
        if (ch == '*' || ch == '(' || ch == ')' || ch == '\\' || ch == '\0') {
            // A backslash, two digits and the terminator.
            char hex[4];
            snprintf(hex, sizeof hex, "\\%02x", static_cast<unsigned char>(ch));
            escaped += hex;
        } else {
            escaped += ch;
        }
    }
    return escaped;
}

namespace {

// "euc-kr", "eucKR", "EUCKR" and "utf8" as the converter names them.
std::string CharsetName(std::string name)
{
    // Folding drops "-" and "_" and lower-cases, so "eucKR", "EUC_KR" and "euc-kr" all give
    // "euckr".
    std::string folded;
    for (const char ch : name) {
        if (ch != '-' && ch != '_') {
            folded += static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        }
    }
    if (folded == "utf8") {
        return "UTF-8";
    }
    if (folded == "euckr") {
        return "EUC-KR";
    }
    // Any other name is returned as given, not folded.
    return name;
}

// The codeset part of a locale name ("ko_KR.EUC-KR@x" -> "EUC-KR").
std::string CodesetOf(const char *locale)
{
    const char *dot = locale != nullptr ? strchr(locale, '.') : nullptr;
    if (dot == nullptr) {
        return "";
    }
    const std::string codeset(dot + 1);
    // Everything after "@" is cut; without "@" find returns npos and the whole codeset is kept.
    return codeset.substr(0, codeset.find('@'));
}

} // namespace

std::string KVTLdapToolInputCharset()
{
    // Kept as a string because the locale is changed and then set back below.
    const std::string previous = setlocale(LC_CTYPE, nullptr);
    std::string codeset;
    // Selects the environment's locale just long enough to ask its codeset.
    if (setlocale(LC_CTYPE, "") != nullptr) {
        codeset = nl_langinfo(CODESET);
    }
    setlocale(LC_CTYPE, previous.c_str());
    // "ANSI_X3.4-1968" is the codeset the C locale reports.
    if (codeset.empty() || codeset == "ANSI_X3.4-1968") {
        // The locale is C, or not installed here: its name still says what
        // the text is.
        for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char *value = getenv(variable);
            if (value != nullptr && value[0] != '\0') {
                codeset = CodesetOf(value);
                break;
            }
        }
    }
    return codeset.empty() || codeset == "ANSI_X3.4-1968" ? "UTF-8" : CharsetName(codeset);
}

std::optional<std::string> KVTLdapToolPasswordValue(const std::string &password, const std::string &charset)
{
    // Converts from charset to UTF-16LE; a name iconv does not know fails here.
    iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // The quotes are converted along with the password.
    std::string quoted = "\"" + password + "\"";
    // Four output bytes per input byte plus four for the final flush is more than UTF-16 needs.
    // Example: "ab" quoted is 4 bytes, the buffer is 20, and 8 are kept.
    std::string wide(quoted.size() * 4 + 4, '\0');
    char *in = quoted.data();
    size_t in_left = quoted.size();
    char *out = wide.data();
    size_t out_left = wide.size();
    const size_t converted = iconv(cd, &in, &in_left, &out, &out_left);
    // Whole means the conversion did not fail, all input was used and the closing call that
    // flushes shift state succeeded.
    const bool whole = converted != static_cast<size_t>(-1) && in_left == 0 &&
                       iconv(cd, nullptr, nullptr, &out, &out_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    // The plain copy of the password is wiped whether or not the conversion worked.
    OPENSSL_cleanse(quoted.data(), quoted.size());
    if (!whole) {
        OPENSSL_cleanse(wide.data(), wide.size());
        return std::nullopt;
    }
    // Trimmed to the bytes actually written.
    wide.resize(wide.size() - out_left);
    return wide;
}

