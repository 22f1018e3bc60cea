// URL percent coding.
#include <cstring>

#include "KVTBaseMisc.h"

namespace {

// The digit value of a percent escape's character; nothing is validated.
int DigitValue(char c)
{
    // Anything up to '9' is taken as a decimal digit, and letters of either case count from 10:
    // 'F' and 'f' both give 15.
    if (c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return c - 'a' + 10;
}

bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

} // namespace

// Decodes in into out and returns the length written. Decoding never lengthens, so out needs
// strlen(in) + 1 bytes. "%41" becomes 'A'. A '%' with fewer than two characters after it is copied
// as it is.
int KVTBaseMiscUrlDecode(const char *in, char *out) noexcept
{
    if (in == nullptr || out == nullptr) {
        return 0;
    }
    int n = 0;
    for (const char *at = in; *at != '\0'; ++at) {
        if (*at == '%' && at[1] != '\0' && at[2] != '\0') {
            out[n++] = static_cast<char>(static_cast<unsigned char>(DigitValue(at[1]) * 16 + DigitValue(at[2])));
            at += 2;
        } else {
            out[n++] = *at;
        }
    }
    out[n] = '\0';
    return n;
}

// Every byte except letters, digits, '-', '.' and '_' becomes %XX in uppercase hex: a space gives
// "%20". out needs up to 3 * strlen(in) + 1 bytes.
int KVTBaseMiscUrlEncode(const char *in, char *out) noexcept
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (in == nullptr || out == nullptr) {
        return 0;
    }
    int n = 0;
    for (const char *at = in; *at != '\0'; ++at) {
        // Taken as unsigned, so a byte above 127 splits into two halves of 0 to 15: 0xE9 gives
        // "%E9".
        const auto byte = static_cast<unsigned char>(*at);
        if (IsUnreserved(*at)) {
            out[n++] = *at;
        } else {
            out[n++] = '%';
            out[n++] = kHex[byte >> 4];
            out[n++] = kHex[byte & 15];
        }
    }
    out[n] = '\0';
    return n;
}
