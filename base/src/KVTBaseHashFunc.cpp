// 32-bit FNV-1 and an XOR fold, for callers that make hash table keys from
// their own key material.
#include "KVTBaseHash.h"

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811c9dc5u;
constexpr uint32_t kFnvPrime = 16777619u;

// One FNV-1 step: multiply, then XOR the (already widened) byte.
constexpr uint32_t FnvStep(uint32_t hash, uint32_t byte)
{
    return (hash * kFnvPrime) ^ byte;
}

} // namespace

uint32_t KVTBaseHashUpdateFunc(const void *bytes, size_t length, uint32_t hash) noexcept
{
    if (bytes == nullptr) {
        return hash;
    }
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < length; ++i) {
        hash = FnvStep(hash, p[i]);
    }
    return hash;
}

uint32_t KVTBaseHashFunc(const void *bytes, size_t length) noexcept
{
    return KVTBaseHashUpdateFunc(bytes, length, kFnvOffsetBasis);
}

uint32_t KVTBaseHashStringFunc(const char *text) noexcept
{
    uint32_t hash = kFnvOffsetBasis;
    if (text == nullptr) {
        return hash;
    }
    // Each character counts as a signed byte widened to 32 bits.
    for (; *text != '\0'; ++text) {
        hash = FnvStep(hash, static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text))));
    }
    return hash;
}

uint32_t KVTBaseHashFoldFunc(uint32_t hash, int bits) noexcept
{
    if (bits <= 0 || bits >= 32) {
        return hash;
    }
    uint32_t result = hash;
    uint32_t shifted = hash;
    for (int shifts = 0; shifts < 32; shifts += bits) {
        shifted >>= bits;
        result ^= shifted;
    }
    return result & ((1u << bits) - 1);
}
