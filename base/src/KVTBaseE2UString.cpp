// The zero-terminated forms of the EUC-KR/UTF-8 conversions: convert into a
// tracked buffer, copy the result with its zero byte into the caller's
// buffer, give the tracked buffer back.
#include <cstring>

#include "KVTBaseE2U.h"
#include "KVTBaseMemory.h"

namespace {

KVT_BASE_E2U_TEXT TextOf(const char *src)
{
    // The converters only read their input; the record's pointer is not const
    // because the same record carries their results.
    return KVT_BASE_E2U_TEXT{reinterpret_cast<unsigned char *>(const_cast<char *>(src)), std::strlen(src)};
}

// Copies a converted text into dest; an allocation failure leaves dest empty.
int Deliver(char *dest, unsigned char *converted, size_t length)
{
    if (converted == nullptr) {
        dest[0] = '\0';
        return -1;
    }
    std::memcpy(dest, converted, length + 1);
    KVTBaseMemoryFree(converted);
    return 0;
}

} // namespace

int KVTBaseE2UEuc2Utf(char *dest, const char *src) noexcept
{
    if (src == nullptr) {
        return 0;
    }
    if (dest == nullptr) {
        return -1;
    }
    const KVT_BASE_E2U_TEXT in = TextOf(src);
    KVT_BASE_E2U_TEXT out{};
    KVTBaseE2UEuckrToUtf8(&in, &out, &KVTBaseE2UKscParam);
    return Deliver(dest, out.text, out.length);
}

int KVTBaseE2UUtf2Euc(char *dest, const char *src) noexcept
{
    if (src == nullptr) {
        return 0;
    }
    if (dest == nullptr) {
        return -1;
    }
    KVT_BASE_E2U_TEXT in = TextOf(src);
    unsigned char *out = nullptr;
    KVTBaseE2UUtf8ToEuckr(&in, &out);
    return Deliver(dest, out, out != nullptr ? std::strlen(reinterpret_cast<char *>(out)) : 0);
}
