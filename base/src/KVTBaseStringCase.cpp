// Case conversion and comparison.
#include <cstring>

#include "KVTBaseString.h"
#include "KVTBaseStringChars.h"

using namespace kvt::base::chars;

namespace {

void MapAll(char *text, char (*map)(char))
{
    // A null text is left alone, and the walk ends at the terminator.
    for (; text != nullptr && *text != '\0'; ++text) {
        *text = map(*text);
    }
}

void MapToStop(char *text, int n, int stop, char (*map)(char))
{
    // Ends after n bytes or before the first stop byte; a zero byte ends the walk only when stop
    // is 0.
    for (int i = 0; i < n && text[i] != static_cast<char>(stop); ++i) {
        text[i] = map(text[i]);
    }
}

// The checks every comparison starts with: -1 for a missing text, a negative
// count or a text shorter than n.
bool Comparable(const char *a, const char *b, int n)
{
    const auto len = static_cast<size_t>(n);
    // Each text must have n bytes before any terminator, e.g. n of 3 with "ab" gives strnlen 2, so
    // the caller returns -1.
    return a != nullptr && b != nullptr && n >= 0 && strnlen(a, len) == len && strnlen(b, len) == len;
}

bool Same(int fold, char a, char b)
{
    return fold != 0 ? Upper(a) == Upper(b) : a == b;
}

int Difference(char a, char b)
{
    // As signed char a byte from 0x80 up sorts below ASCII; folding only decides equality, so 'a'
    // against 'B' gives 97 - 66 = 31.
    return static_cast<signed char>(a) - static_cast<signed char>(b);
}

} // namespace

void KVTBaseStringToUpper(char *text) noexcept
{
    MapAll(text, Upper);
}

void KVTBaseStringToLower(char *text) noexcept
{
    MapAll(text, Lower);
}

void KVTBaseStringToUpperToCh(char *text, int n, int stop) noexcept
{
    MapToStop(text, n, stop, Upper);
}

void KVTBaseStringToLowerToCh(char *text, int n, int stop) noexcept
{
    MapToStop(text, n, stop, Lower);
}

char *KVTBaseStringCopyLowercase(char *out, const char *text, int n) noexcept
{
    int i = 0;
    for (; i < n; ++i) {
        out[i] = Lower(text[i]);
    }
    out[i] = '\0';
    // out needs n + 1 bytes; the terminator's address is returned so more text can be appended
    // there.
    return out + i;
}

int KVTBaseStringToUpperMatch(const char *upper, const char *text, int n) noexcept
{
    for (int i = 0; i < n; ++i) {
        // upper must already be in upper case; -1 at the first mismatch, 0 otherwise, and also 0
        // for n of 0 or less.
        if (upper[i] != Upper(text[i])) {
            return -1;
        }
    }
    return 0;
}

int KVTBaseStringCmp(int fold, const char *a, const char *b, int n) noexcept
{
    if (!Comparable(a, b, n)) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        if (!Same(fold, a[i], b[i])) {
            return Difference(a[i], b[i]);
        }
    }
    return 0;
}

int KVTBaseStringCmpSkipSp(int fold, const char *a, const char *b, int n) noexcept
{
    if (!Comparable(a, b, n)) {
        return -1;
    }
    // Blanks in a are skipped and b has its own index j, which never passes i, so "a b" equals
    // "ab" over n of 3.
    for (int i = 0, j = 0; i < n; ++i) {
        if (a[i] == ' ') {
            continue;
        }
        if (!Same(fold, a[i], b[j])) {
            return Difference(a[i], b[j]);
        }
        ++j;
    }
    return 0;
}

int KVTBaseStringCmpToSp(int fold, const char *a, const char *b, int n) noexcept
{
    if (!Comparable(a, b, n)) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        if (!Same(fold, a[i], b[i])) {
            return Difference(a[i], b[i]);
        }
        // Without folding, a space matched in both texts ends the comparison as equal; with
        // folding all n bytes are compared.
        if (fold == 0 && a[i] == ' ') {
            return 0;
        }
    }
    return 0;
}
