// Secrets in log lines and values on shell command lines.
#include <cstring>

#include "KVTBaseString.h"

char *KVTBaseStringMask(char *out, const char *secret, int size) noexcept
{
    if (out == nullptr || size < 1) {
        return out;
    }
    // One '*' per byte of secret, at most size - 1, so the mask shows the length but none of the
    // content.
    const size_t len = secret != nullptr ? strnlen(secret, static_cast<size_t>(size - 1)) : 0;
    memset(out, '*', len);
    out[len] = '\0';
    return out;
}

int KVTBaseStringShellQuote(char *out, const char *text, int size) noexcept
{
    static constexpr char kEscapedQuote[] = "'\\''";  // close, literal quote, reopen
    if (out == nullptr || size < 1) {
        return -1;
    }
    out[0] = '\0';
    if (text == nullptr) {
        return -1;
    }
    // Two surrounding quotes plus one byte per character and four per quote, e.g. it's needs 9 and
    // so a size of at least 10; a smaller size leaves out empty.
    size_t need = 2;
    for (const char *p = text; *p != '\0'; ++p) {
        need += *p == '\'' ? sizeof kEscapedQuote - 1 : 1;
    }
    if (need >= static_cast<size_t>(size)) {
        return -1;
    }
    size_t len = 0;
    out[len++] = '\'';
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '\'') {
            memcpy(out + len, kEscapedQuote, sizeof kEscapedQuote - 1);
            len += sizeof kEscapedQuote - 1;
        } else {
            out[len++] = *p;
        }
    }
    out[len++] = '\'';
    out[len] = '\0';
    // The returned length excludes the terminator.
    return static_cast<int>(len);
}
