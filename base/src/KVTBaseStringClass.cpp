// Character-class tests and number parsing over a counted stretch of text.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KVTBaseString.h"
#include "KVTBaseStringChars.h"

using namespace kvt::base::chars;

namespace {

// Texts longer than this give -1 from the long and double parsers; kNumberBuffer leaves room for
// the terminator.
constexpr int kMaxNumberText = 99;   // longest stretch the strto* parsers take
constexpr size_t kNumberBuffer = 112;

template <typename Pred>
int AllOf(const char *text, int n, Pred pred)
{
    // With n of 0 or less no byte can fail, so every test built on this answers 1 for an empty
    // stretch.
    for (int i = 0; i < n; ++i) {
        if (!pred(text[i])) {
            return 0;
        }
    }
    return 1;
}

// Copies the first n bytes into buf and terminates it; false when n is out of
// the parsers' range.
bool NumberText(char (&buf)[kNumberBuffer], const char *text, int n)
{
    if (n <= 0 || n > kMaxNumberText) {
        return false;
    }
    memcpy(buf, text, static_cast<size_t>(n));
    buf[n] = '\0';
    return true;
}

} // namespace

int KVTBaseStringIsDigit(const char *text, int n) noexcept
{
    return AllOf(text, n, IsDigit);
}

int KVTBaseStringIsHex(const char *text, int n) noexcept
{
    return AllOf(text, n, IsHexDigit);
}

int KVTBaseStringIsFloat(const char *text, int n) noexcept
{
    int dots = 0;
    // dots counts each '.', and the test fails when a second one comes, so "1.2" passes and
    // "1.2.3" does not.
    return AllOf(text, n, [&dots](char c) { return IsDigit(c) || (c == '.' && ++dots == 1); });
}

int KVTBaseStringIsIdentifier(const char *text) noexcept
{
    // The first byte must be a letter, so an empty text gives 0; later bytes may also be digits or
    // '_'.
    if (text == nullptr || std::isalpha(Byte(text[0])) == 0) {
        return 0;
    }
    return AllOf(text + 1, static_cast<int>(strlen(text + 1)), IsWordChar);
}

int KVTBaseStringIsPasswd(const char *text) noexcept
{
    return text == nullptr ? 0 : AllOf(text, static_cast<int>(strlen(text)), IsWordChar);
}

int KVTBaseStringAllowedChars(const char *text, int n) noexcept
{
    static constexpr char allowed[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./";
    // strchr also finds the zero byte, which is allowed.
    return AllOf(text, n, [](char c) { return strchr(allowed, c) != nullptr; }) ? 0 : -1;
}

int KVTBaseStringAToILen(const char *text, int n) noexcept
{
    uint32_t value = 0;
    // Stops at the first non-digit, e.g. "12a" gives 12; unsigned arithmetic wraps modulo 2^32
    // before the cast back to int.
    for (int i = 0; i < n && IsDigit(text[i]); ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return static_cast<int>(value);
}

int KVTBaseStringHToILen(const char *text, int n) noexcept
{
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const char c = text[i];
        // Takes every one of the n bytes as a digit of either case, e.g. "1aF" gives (1 * 16 + 10)
        // * 16 + 15 = 431.
        const int digit = IsDigit(c) ? c - '0' : std::isupper(Byte(c)) ? c - 'A' + 10 : c - 'a' + 10;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<int>(value);
}

long KVTBaseStringAToLLen(const char *text, int n) noexcept
{
    char buf[kNumberBuffer];
    // A text that is too long returns -1, while n of 0 or less reaches NumberText and returns 0.
    if (n > kMaxNumberText) {
        return -1;
    }
    return NumberText(buf, text, n) ? strtol(buf, nullptr, 10) : 0;
}

double KVTBaseStringAToDLen(const char *text, int n) noexcept
{
    char buf[kNumberBuffer];
    if (n > kMaxNumberText) {
        return -1.0;
    }
    return NumberText(buf, text, n) ? strtod(buf, nullptr) : 0.0;
}

float KVTBaseStringAToFLen(const char *text, int n) noexcept
{
    return static_cast<float>(KVTBaseStringAToDLen(text, n));
}
