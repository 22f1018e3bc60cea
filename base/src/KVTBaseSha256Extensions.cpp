// SHA-256 compression with the CPU's SHA extensions. SHA256RNDS2 does two
// rounds on the working words held as two vectors, ABEF and CDGH (A in the
// highest lane), with the two round inputs W + K in the low lanes of a
// third; SHA256MSG1 and SHA256MSG2 extend the message schedule four words at
// a time. Compiled for those instructions (base/CMakeLists.txt); callers check
// the CPU first (CpuHasShaExtensions).
#include <immintrin.h>

#include <utility>

#include "KVTBaseSha256Constants.h"
#include "KVTBaseShaEngine.h"

#include "KVTBaseShaExtensionsLast.h"

namespace kvt::base::sha {

namespace {

// Words t to t + 3 of the schedule are in m[(t / 4) % 4], the first word in
// the lowest lane. Group G does rounds 4G to 4G + 3; from group 4 on it first
// computes its four words from the sixteen before them.
template <size_t G>
[[gnu::always_inline]] inline void Group(__m128i &abef, __m128i &cdgh, __m128i (&m)[4])
{
    __m128i &words = m[G % 4];
    if constexpr (G >= 4) {
        const __m128i &next = m[(G + 1) % 4];   // words 4G - 12 to 4G - 9
        const __m128i &before = m[(G + 2) % 4]; // words 4G - 8 to 4G - 5
        const __m128i &last = m[(G + 3) % 4];   // words 4G - 4 to 4G - 1
        // W[t - 16] + s0(W[t - 15]) + W[t - 7], then + s1(W[t - 2]).
        const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(words, next), _mm_alignr_epi8(last, before, 4));
        words = _mm_sha256msg2_epu32(partial, last);
    }
    __m128i input = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i *>(kSha256RoundConstants + 4 * G)));
    // Two rounds make the old ABEF the new CDGH, so the two vectors trade
    // roles twice and end in their own.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
    input = _mm_shuffle_epi32(input, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, input);
}

template <size_t... G>
[[gnu::always_inline]] inline void Groups(__m128i &abef, __m128i &cdgh, __m128i (&m)[4], std::index_sequence<G...>)
{
    (Group<G>(abef, cdgh, m), ...);
}

// Compresses count blocks of 64 bytes; load(n, i) gives words 4i to 4i + 3
// of block n, the first in the lowest lane.
template <typename Load>
[[gnu::always_inline]] inline void CompressBlocks(uint32_t *state, size_t count, Load load)
{
    // State A..D and E..H as ABEF and CDGH, A and C in the highest lanes.
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (size_t n = 0; n < count; ++n) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i) {
            m[i] = load(n, i);
        }
        Groups(abef, cdgh, m, std::make_index_sequence<16>());
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// The i-th sixteen bytes of block n as they lie in memory.
__m128i Load(const unsigned char *blocks, size_t n, int i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 64 * n + 16 * static_cast<size_t>(i)));
}

} // namespace

void Sha256Extensions(uint32_t *state, const unsigned char *blocks, size_t count)
{
    // Each 32-bit lane of the message turned big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    CompressBlocks(state, count, [blocks, byteSwap](size_t n, int i) {
        return _mm_shuffle_epi8(Load(blocks, n, i), byteSwap);
    });
}

void Sha256ExtensionsLast(uint32_t *state, const uint32_t *words, uint32_t held, uint64_t bits)
{
    // The words past the held bytes are zero: 0x80 and the count are OR-ed
    // in where they belong, in registers.
    const __m128i wordOfPad = _mm_set1_epi32(static_cast<int>(held / 4));
    const __m128i pad = _mm_set1_epi32(static_cast<int>(0x80u << (24 - 8 * (held % 4))));
    const __m128i count = _mm_set_epi32(static_cast<int>(bits), static_cast<int>(bits >> 32), 0, 0);
    __m128i m[4];
    for (int i = 0; i < 4; ++i) {
        const __m128i index = _mm_setr_epi32(4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3);
        m[i] = _mm_or_si128(Load(reinterpret_cast<const unsigned char *>(words), 0, i),
                            _mm_and_si128(_mm_cmpeq_epi32(index, wordOfPad), pad));
    }
    CompressLastBlocks(m, held, count,
                       [state](auto load) __attribute__((always_inline)) { CompressBlocks(state, 1, load); });
}

} // namespace kvt::base::sha
