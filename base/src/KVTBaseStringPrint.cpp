// Diagnostic printing of a counted stretch of bytes as "[n][...]".
#include <cctype>
#include <cstdio>

#include "KVTBaseString.h"

namespace {

using PrintByte = int (*)(FILE *, unsigned char, bool last);

int Printable(FILE *fp, unsigned char c, bool)
{
    return isprint(c) ? fprintf(fp, "%c", c) : fprintf(fp, "<%02x>", c);
}

int Hex(FILE *fp, unsigned char c, bool last)
{
    return fprintf(fp, last ? "%02x" : "%02x,", c);
}

// Others as the octal digits of the byte taken as a signed char, so bytes
// from 0x80 up show as a negative 32-bit number.
int Octal(FILE *fp, unsigned char c, bool)
{
    if (isprint(c)) {
        return fprintf(fp, "%c", c);
    }
    return fprintf(fp, "\\%03o", static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))));
}

// Writes the framed bytes; returns the result of the last print (the
// closing bracket and newline).
int PrintFramed(FILE *fp, const unsigned char *bytes, int n, PrintByte printByte)
{
    fprintf(fp, "[%d][", n);
    for (int i = 0; i < n; ++i) {
        printByte(fp, bytes[i], i == n - 1);
    }
    return fprintf(fp, "]%c", '\n');
}

// Prints to stream, or to the console when none is given.
int PrintTo(FILE *stream, const unsigned char *bytes, int n, PrintByte printByte)
{
    if (stream != nullptr) {
        return PrintFramed(stream, bytes, n, printByte);
    }
    FILE *console = fopen("/dev/console", "w");
    if (console == nullptr) {
        return -1;
    }
    PrintFramed(console, bytes, n, printByte);
    return fclose(console);
}

const unsigned char *Bytes(const char *text)
{
    return reinterpret_cast<const unsigned char *>(text);
}

} // namespace

int KVTBaseStringPrintString(FILE *stream, const char *text, int n) noexcept
{
    return PrintTo(stream, Bytes(text), n, Printable);
}

int KVTBaseStringPrintBinString(FILE *stream, const unsigned char *bytes, int n) noexcept
{
    return PrintTo(stream, bytes, n, Hex);
}

int KVTBaseStringDevPrintString(const char *path, const char *text, int n) noexcept
{
    FILE *fp = fopen(path, "w");
    if (fp == nullptr) {
        return 0;
    }
    PrintFramed(fp, Bytes(text), n, Octal);
    return fclose(fp);
}
