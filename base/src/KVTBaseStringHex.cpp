// Hexadecimal text and packed BCD.
#include <cstring>

#include "KVTBaseString.h"
#include "KVTBaseStringChars.h"

using namespace kvt::base::chars;

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned char kBcdFill = 0xF;
} // namespace

int KVTBaseStringHexaToStr(char *out, const unsigned char *bytes, int n) noexcept
{
    int len = 0;
    for (int i = 0; i < n; ++i) {
        // out must hold 2n + 1 bytes; digits are lower case, e.g. 0xAB gives "ab", and 2n is
        // returned.
        out[len++] = kHexDigits[bytes[i] >> 4];
        out[len++] = kHexDigits[bytes[i] & 0xF];
    }
    out[len] = '\0';
    return len;
}

void KVTBaseStringBinToHexa(const unsigned char *bytes, char *out, int n) noexcept
{
    KVTBaseStringHexaToStr(out, bytes, n);
}

int KVTBaseStringHexaStrToHexa(unsigned char *out, const char *hex, int n) noexcept
{
    int count = 0;
    // The second digit is looked at only when the first is one, so the
    // terminator ends the walk without a read past it.
    while (count < n && IsHexDigit(hex[2 * count]) && IsHexDigit(hex[2 * count + 1])) {
        out[count] = static_cast<unsigned char>(HexValue(hex[2 * count]) << 4 | HexValue(hex[2 * count + 1]));
        ++count;
    }
    // The count of bytes written, short of n when a pair that is not two hex digits comes first.
    return count;
}

int KVTBaseStringHexaToBin(const char *hex, unsigned char *out, int size) noexcept
{
    if (hex == nullptr) {
        return -1;
    }
    const size_t len = strlen(hex);
    // Checked whole before anything is written.
    if (len % 2 != 0 || size < 0 || len / 2 > static_cast<size_t>(size) ||
        strspn(hex, kHexDigits) != len) {
        return -1;
    }
    for (size_t i = 0; i < len / 2; ++i) {
        out[i] = static_cast<unsigned char>(HexValue(hex[2 * i]) << 4 | HexValue(hex[2 * i + 1]));
    }
    return static_cast<int>(len / 2);
}

int KVTBaseStringStrToBcd(unsigned char *out, const char *digits, int size) noexcept
{
    if (size > 0) {
        // Every output byte starts as 0xFF, so bytes the digits never reach keep both 0xF nibbles.
        memset(out, 0xFF, static_cast<size_t>(size));
    }
    if (digits == nullptr || size < 0) {
        return 0;
    }
    int count = 0;
    // Packing stops when the output is full; the count is of digits packed.
    while (IsDigit(digits[count]) && count / 2 < size) {
        const auto digit = static_cast<unsigned char>(digits[count] - '0');
        unsigned char &byte = out[count / 2];
        // Even positions set the high nibble with 0xF below it and odd ones replace that low
        // nibble, e.g. "123" with size 2 gives 0x12 0x3F and returns 3.
        byte = count % 2 == 0 ? static_cast<unsigned char>(digit << 4 | kBcdFill)
                              : static_cast<unsigned char>((byte & 0xF0) | digit);
        ++count;
    }
    return count;
}

int KVTBaseStringBcdToMtr(char *out, const unsigned char *bcd, int size) noexcept
{
    int count = 0;
    // Reads the high nibble and then the low, stopping at the first 0xF nibble or after 2 * size
    // digits; no terminator is written here.
    for (; count < 2 * size; ++count) {
        const unsigned char byte = bcd[count / 2];
        const unsigned value = count % 2 == 0 ? byte >> 4 : byte & 0xF;
        if (value == kBcdFill) {
            break;
        }
        out[count] = static_cast<char>('0' + value);
    }
    return count;
}

int KVTBaseStringBcdToStr(char *out, const unsigned char *bcd, int size) noexcept
{
    const int count = KVTBaseStringBcdToMtr(out, bcd, size);
    // out must hold the digits and one more byte.
    out[count] = '\0';
    return count;
}
