// The end of a message for both engines with the CPU's SHA extensions:
// included where those instructions are enabled. Not exported.
#ifndef KVT_BASE_SHA_EXTENSIONS_LAST_H
#define KVT_BASE_SHA_EXTENSIONS_LAST_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace kvt::base::sha {

// m holds the unfinished block with its 0x80 already in place, and zeros
// after it; count holds the 8 count bytes where the block's last vector
// takes them. compress(load) compresses one block whose four vectors
// load(0, i) gives. When 0x80 left no room for the count, the block
// goes first as it is and a block of zeros takes the count.
template <typename Compress>
[[gnu::always_inline]] inline void CompressLastBlocks(__m128i (&m)[4], uint32_t held, __m128i count, Compress compress)
{
    const auto fromRegisters = [&m](size_t, int i) { return m[i]; };
    if (held >= 56) {
        compress(fromRegisters);
        m[0] = m[1] = m[2] = m[3] = _mm_setzero_si128();
    }
    m[3] = _mm_or_si128(m[3], count);
    compress(fromRegisters);
}

} // namespace kvt::base::sha

#endif
