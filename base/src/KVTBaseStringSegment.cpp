// Moving stretches of bytes inside one buffer.
#include <algorithm>
#include <cstring>

#include "KVTBaseString.h"

int KVTBaseStringCopySeg(char *buf, int from, int to, int n) noexcept
{
    if (from != to && n > 0) {
        // memmove, so overlapping stretches move correctly.
        memmove(buf + to, buf + from, static_cast<size_t>(n));
    }
    return 0;
}

int KVTBaseStringMoveSeg(char *buf, int from, int to, int n) noexcept
{
    if (from == to || n <= 0) {
        return 0;
    }
    memmove(buf + to, buf + from, static_cast<size_t>(n));
    // Blank the part of the old stretch that the new one does not cover.
    const int keepFrom = std::max(from, to);
    // The overlap of the old and new stretches is [keepFrom, keepTo); e.g. from 0, to 3 and n 5
    // move the bytes to 3..7 and blank 0..2.
    const int keepTo = std::min(from + n, to + n);
    for (int i = from; i < from + n; ++i) {
        if (i < keepFrom || i >= keepTo || keepFrom >= keepTo) {
            buf[i] = ' ';
        }
    }
    return 0;
}

int KVTBaseStringShlLen(char *buf, int length, int n) noexcept
{
    if (n <= 0 || length <= 0) {
        return length;
    }
    // A shift of length or more blanks the whole stretch; the returned length is unchanged.
    const int shift = std::min(n, length);
    memmove(buf, buf + shift, static_cast<size_t>(length - shift));
    memset(buf + length - shift, ' ', static_cast<size_t>(shift));
    return length;
}

int KVTBaseStringShrLen(char *buf, int length, int n) noexcept
{
    const int shift = std::max(n, 0);
    // buf must hold length + shift + 1 bytes; the move already blanks the first shift bytes, and a
    // shift of 0 only terminates at length.
    KVTBaseStringMoveSeg(buf, 0, shift, length);
    memset(buf, ' ', static_cast<size_t>(shift));
    buf[length + shift] = '\0';
    return length + shift;
}

int KVTBaseStringShl(char *text, int n) noexcept
{
    const int len = static_cast<int>(strlen(text));
    if (n <= 0) {
        return len;
    }
    // Shifting by more than the length empties the text; moving len - n + 1 bytes carries the
    // terminator along.
    if (len < n) {
        text[0] = '\0';
        return 0;
    }
    memmove(text, text + n, static_cast<size_t>(len - n) + 1);
    return len - n;
}

int KVTBaseStringShr(char *text, int n) noexcept
{
    return KVTBaseStringShrLen(text, static_cast<int>(strlen(text)), n);
}
