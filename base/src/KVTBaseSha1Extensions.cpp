// SHA-1 compression with the CPU's SHA extensions. SHA1RNDS4 does four
// rounds on A to D held in one vector (A in the highest lane), with the four
// message words in another, the first highest and E added to it; SHA1NEXTE
// makes the next E (the A of four rounds before, turned by 30 bits) and adds
// it; SHA1MSG1 and SHA1MSG2 extend the message schedule four words at a
// time. Compiled for those instructions (base/CMakeLists.txt); callers check
// the CPU first (CpuHasShaExtensions).
#include <immintrin.h>

#include <utility>

#include "KVTBaseShaEngine.h"

#include "KVTBaseShaExtensionsLast.h"

namespace kvt::base::sha {

namespace {

struct Working {
    __m128i abcd;    // A to D, A in the highest lane
    __m128i before;  // abcd as the previous group found it
};

// Words t to t + 3 of the schedule are in m[(t / 4) % 4], the first word in
// the highest lane. Group G does rounds 4G to 4G + 3 with the round function
// of its twenty; from group 4 on it first computes its four words from the
// sixteen before them.
template <size_t G>
[[gnu::always_inline]] inline void Group(Working &v, __m128i (&m)[4], __m128i e)
{
    __m128i &words = m[G % 4];
    if constexpr (G >= 4) {
        // W[t - 16] ^ W[t - 14] ^ W[t - 8], then ^ W[t - 3] and turned by one.
        const __m128i partial = _mm_xor_si128(_mm_sha1msg1_epu32(words, m[(G + 1) % 4]), m[(G + 2) % 4]);
        words = _mm_sha1msg2_epu32(partial, m[(G + 3) % 4]);
    }
    const __m128i input = G == 0 ? _mm_add_epi32(e, words) : _mm_sha1nexte_epu32(v.before, words);
    v.before = v.abcd;
    v.abcd = _mm_sha1rnds4_epu32(v.abcd, input, G / 5);
}

template <size_t... G>
[[gnu::always_inline]] inline void Groups(Working &v, __m128i (&m)[4], __m128i e, std::index_sequence<G...>)
{
    (Group<G>(v, m, e), ...);
}

// Compresses count blocks of 64 bytes; load(n, i) gives words 4i to 4i + 3
// of block n, the first in the highest lane.
template <typename Load>
[[gnu::always_inline]] inline void CompressBlocks(uint32_t *state, size_t count, Load load)
{
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (size_t n = 0; n < count; ++n) {
        __m128i m[4];
        for (int i = 0; i < 4; ++i) {
            m[i] = load(n, i);
        }
        Working v{abcd, abcd};
        Groups(v, m, e, std::make_index_sequence<20>());
        // E after the last four rounds, plus E before the block.
        e = _mm_sha1nexte_epu32(v.before, e);
        abcd = _mm_add_epi32(v.abcd, abcd);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

// The sixteen bytes reversed: big-endian words, the first word highest.
__m128i Reversed(__m128i bytes)
{
    return _mm_shuffle_epi8(bytes, _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL));
}

// The i-th sixteen bytes of block n as they lie in memory.
__m128i Load(const unsigned char *blocks, size_t n, int i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 64 * n + 16 * static_cast<size_t>(i)));
}

} // namespace

void Sha1Extensions(uint32_t *state, const unsigned char *blocks, size_t count)
{
    CompressBlocks(state, count, [blocks](size_t n, int i) { return Reversed(Load(blocks, n, i)); });
}

void Sha1ExtensionsLast(uint32_t *state, const unsigned char *bytes, uint32_t held, uint64_t bits)
{
    // The bytes past the held ones are whatever the buffer holds: they are
    // cleared, and 0x80 and the count put in, in registers.
    const __m128i heldBytes = _mm_set1_epi8(static_cast<char>(held));
    const __m128i pad = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i count = _mm_set_epi32(0, 0, static_cast<int>(bits >> 32), static_cast<int>(bits));
    __m128i m[4];
    for (int i = 0; i < 4; ++i) {
        const __m128i index = _mm_add_epi8(_mm_set1_epi8(static_cast<char>(16 * i)),
                                           _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const __m128i kept = _mm_and_si128(Load(bytes, 0, i), _mm_cmplt_epi8(index, heldBytes));
        m[i] = Reversed(_mm_or_si128(kept, _mm_and_si128(_mm_cmpeq_epi8(index, heldBytes), pad)));
    }
    CompressLastBlocks(m, held, count,
                       [state](auto load) __attribute__((always_inline)) { CompressBlocks(state, 1, load); });
}

} // namespace kvt::base::sha
