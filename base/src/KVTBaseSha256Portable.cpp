// SHA-256 compression in plain C++ (FIPS 180-4, 6.2.2). The 64 rounds are
// unrolled at compile time; the eight working words change roles instead of
// moving, and the message schedule lives in a ring of sixteen words.
#include <cstring>
#include <utility>

#include "KVTBaseSha256Constants.h"
#include "KVTBaseShaBytes.h"
#include "KVTBaseShaEngine.h"

namespace kvt::base::sha {

namespace {

// Round t with the working words in v: a is v[(64 - t) % 8], b the next, and
// so on. The new a goes where h was and d takes the new e, so that after
// eight rounds every word is back in its place.
template <size_t T>
[[gnu::always_inline]] inline void Round(uint32_t (&v)[8], uint32_t (&w)[16])
{
    const uint32_t a = v[(64 - T) % 8];
    const uint32_t b = v[(65 - T) % 8];
    const uint32_t c = v[(66 - T) % 8];
    uint32_t &d = v[(67 - T) % 8];
    const uint32_t e = v[(68 - T) % 8];
    const uint32_t f = v[(69 - T) % 8];
    const uint32_t g = v[(70 - T) % 8];
    uint32_t &h = v[(71 - T) % 8];
    if constexpr (T >= 16) {
        const uint32_t w15 = w[(T - 15) % 16];
        const uint32_t w2 = w[(T - 2) % 16];
        const uint32_t s0 = RotateRight(w15, 7) ^ RotateRight(w15, 18) ^ (w15 >> 3);
        const uint32_t s1 = RotateRight(w2, 17) ^ RotateRight(w2, 19) ^ (w2 >> 10);
        w[T % 16] += s0 + w[(T - 7) % 16] + s1;
    }
    const uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const uint32_t choose = g ^ (e & (f ^ g));
    const uint32_t t1 = h + sum1 + choose + kSha256RoundConstants[T] + w[T % 16];
    const uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const uint32_t majority = (a & b) | (c & (a | b));
    d += t1;
    h = t1 + sum0 + majority;
}

template <size_t... T>
[[gnu::always_inline]] inline void Rounds(uint32_t (&v)[8], uint32_t (&w)[16], std::index_sequence<T...>)
{
    (Round<T>(v, w), ...);
}

// Compresses count blocks whose words word(block, t) gives.
template <typename Word>
[[gnu::always_inline]] inline void CompressBlocks(uint32_t *state, const void *blocks, size_t count, size_t stride, Word word)
{
    for (auto *block = static_cast<const unsigned char *>(blocks); count != 0; --count, block += stride) {
        uint32_t w[16];
        for (int t = 0; t < 16; ++t) {
            w[t] = word(block, t);
        }
        uint32_t v[8];
        for (int i = 0; i < 8; ++i) {
            v[i] = state[i];
        }
        Rounds(v, w, std::make_index_sequence<64>());
        for (int i = 0; i < 8; ++i) {
            state[i] += v[i];
        }
    }
}

} // namespace

void Sha256Portable(uint32_t *state, const unsigned char *blocks, size_t count)
{
    CompressBlocks(state, blocks, count, 64, [](const unsigned char *block, int t) { return LoadBigEndian(block + 4 * t); });
}

void Sha256PortableLast(uint32_t *state, const uint32_t *words, uint32_t held, uint64_t bits)
{
    uint32_t w[16];
    std::memcpy(w, words, sizeof w);
    w[held / 4] |= 0x80u << (24 - 8 * (held % 4));
    const auto fromWords = [](const unsigned char *block, int t) { return reinterpret_cast<const uint32_t *>(block)[t]; };
    if (held >= 56) {
        CompressBlocks(state, w, 1, 64, fromWords);
        std::memset(w, 0, sizeof w);
    }
    w[14] = static_cast<uint32_t>(bits >> 32);
    w[15] = static_cast<uint32_t>(bits);
    CompressBlocks(state, w, 1, 64, fromWords);
}

} // namespace kvt::base::sha
