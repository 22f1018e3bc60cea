// Lengths and copies up to a stop byte, and trimming of white space.
#include <cstring>

#include "KVTBaseString.h"
#include "KVTBaseStringChars.h"

using namespace kvt::base::chars;

namespace {

bool IsSpaceStop(char c)
{
    // The zero byte counts as a stop, so the length also ends at a terminator within n.
    return c == '\t' || c == '\n' || c == ' ' || c == '\0';
}

template <typename Stop>
int LengthTo(const char *text, int n, Stop stop)
{
    int i = 0;
    while (i < n && !stop(text[i])) {
        ++i;
    }
    return i;
}

// The stretch [first, last] of the first n bytes left after cutting leading
// blanks and tabs and trailing blanks, tabs and newlines; empty when first > last.
void TrimmedStretch(const char *text, int n, int &first, int &last)
{
    // first skips leading blanks and tabs; last backs over trailing blanks, tabs and newlines but
    // not below first, e.g. "  ab \n" with n 6 gives first 2, last 3, while all blanks give first
    // n, last n - 1, an empty stretch.
    first = LengthTo(text, n, [](char c) { return !IsBlankOrTab(c); });
    last = n - 1;
    while (last > first && IsBlankTabOrNewline(text[last])) {
        --last;
    }
}

int TrailingTrimmed(const char *text, int n, bool (*trim)(char))
{
    if (n <= 0) {
        return n;
    }
    // A negative n comes back unchanged, and RmtSpToLen then writes no terminator.
    while (n > 0 && trim(text[n - 1])) {
        --n;
    }
    return n;
}

} // namespace

int KVTBaseStringLenToCh(const char *text, int n, int stop) noexcept
{
    return LengthTo(text, n, [stop](char c) { return c == static_cast<char>(stop); });
}

int KVTBaseStringCpyToCh(char *out, const char *text, int n, int stop) noexcept
{
    const int len = KVTBaseStringLenToCh(text, n, stop);
    // out must hold the length up to stop plus one byte.
    memcpy(out, text, static_cast<size_t>(len));
    out[len] = '\0';
    return len;
}

int KVTBaseStringLenToSp(const char *text, int n) noexcept
{
    return LengthTo(text, n, IsSpaceStop);
}

int KVTBaseStringCpyToSp(char *out, const char *text, int n) noexcept
{
    const int len = KVTBaseStringLenToSp(text, n);
    memcpy(out, text, static_cast<size_t>(len));
    out[len] = '\0';
    return len;
}

int KVTBaseStringLenSafe(const char *text, int n) noexcept
{
    // Like strnlen, but bounded by n.
    return LengthTo(text, n, [](char c) { return c == '\0'; });
}

int KVTBaseStringAdjCpy(char *out, const char *text, int n) noexcept
{
    int first = 0;
    int last = -1;
    TrimmedStretch(text, n, first, last);
    // first > last happens for an empty or all-blank stretch and gives an empty copy.
    const int len = first <= last ? last - first + 1 : 0;
    memcpy(out, text + first, static_cast<size_t>(len));
    out[len] = '\0';
    return len;
}

int KVTBaseStringCptCpy(char *out, const char *text, int n) noexcept
{
    int first = 0;
    int last = -1;
    TrimmedStretch(text, n, first, last);
    int len = 0;
    for (int i = first; i <= last; ++i) {
        // Also drops blanks and tabs inside the stretch, while inner newlines stay, e.g. " a b "
        // gives "ab".
        if (!IsBlankOrTab(text[i])) {
            out[len++] = text[i];
        }
    }
    out[len] = '\0';
    return len;
}

void KVTBaseStringRmSpace(char *text) noexcept
{
    if (text == nullptr) {
        return;
    }
    char *to = text;
    for (const char *from = text; *from != '\0'; ++from) {
        // Removes all six white-space bytes anywhere, compacting in place behind the read pointer.
        if (strchr(" \t\n\v\f\r", *from) == nullptr) {
            *to++ = *from;
        }
    }
    *to = '\0';
}

int KVTBaseStringLenBack(const char *text, int n) noexcept
{
    // Backs over blanks and tabs only, so a trailing newline stays counted.
    return TrailingTrimmed(text, n, IsBlankOrTab);
}

int KVTBaseStringLenRmtSpToLen(const char *text, int n) noexcept
{
    return TrailingTrimmed(text, n, IsBlankTabOrNewline);
}

int KVTBaseStringRmtSpToLen(char *text, int n) noexcept
{
    const int len = KVTBaseStringLenRmtSpToLen(text, n);
    if (len >= 0) {
        text[len] = '\0';
    }
    return len;
}

int KVTBaseStringRmtSp(char *text) noexcept
{
    return text == nullptr ? 0 : KVTBaseStringRmtSpToLen(text, static_cast<int>(strlen(text)));
}

int KVTBaseStringRmTailSpace(char *text) noexcept
{
    // Same as RmtSp: blanks, tabs and newlines at the end are cut.
    return KVTBaseStringRmtSp(text);
}

int KVTBaseStringRmNln(char *text) noexcept
{
    if (text == nullptr) {
        return 0;
    }
    int len = static_cast<int>(strlen(text));
    // Only one trailing newline is removed.
    if (len > 0 && text[len - 1] == '\n') {
        text[--len] = '\0';
    }
    return len;
}
