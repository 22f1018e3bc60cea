// The texts of the Base64 result codes.
#include <cstddef>

#include "KVTBaseBase64.h"

namespace {

// One result code with its message and the message's length, so a caller can get the length
// without scanning the text.
struct ResultText {
    int code;
    const char *text;
    size_t length;
};

template <size_t N>
constexpr ResultText Row(int code, const char (&text)[N])
{
    // N counts the array with its terminating zero, so the length is N - 1: "Invalid data" has N
    // 13 and length 12.
    return {code, text, N - 1};
}

constexpr ResultText kOk = Row(B64_RC_OK, "Operation was successful");
constexpr ResultText kInsufficient =
    Row(B64_RC_INSUFFICIENT_BUFFER, "The given translation buffer was not of sufficient size");
constexpr ResultText kTruncated =
    Row(B64_RC_TRUNCATED_INPUT, "The input did not represent a fully formed stream of octet couplings");
constexpr ResultText kDataError = Row(B64_RC_DATA_ERROR, "Invalid data");

// In code order, so a code is mostly its own index.
constexpr const ResultText *s_strings[] = {&kOk, &kInsufficient, &kTruncated, &kDataError};

const ResultText *Find(int code)
{
    constexpr int count = static_cast<int>(sizeof s_strings / sizeof s_strings[0]);
    // When the code is a valid index and the row there carries that code, one lookup is enough;
    // otherwise every row is scanned below.
    if (code >= 0 && code < count && s_strings[code]->code == code) {
        return s_strings[code];
    }
    for (const ResultText *row : s_strings) {
        if (row->code == code) {
            return row;
        }
    }
    // An unknown code gives null, which the two public functions turn into an empty text and a
    // length of 0.
    return nullptr;
}

} // namespace

const char *KVTBaseBase64GetErrorString(int code) noexcept
{
    const ResultText *row = Find(code);
    return row != nullptr ? row->text : "";
}

size_t KVTBaseBase64GetErrorStringLength(int code) noexcept
{
    const ResultText *row = Find(code);
    return row != nullptr ? row->length : 0;
}
