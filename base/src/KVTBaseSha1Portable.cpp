// SHA-1 compression in plain C++ (FIPS 180-4, 6.1.2). The 80 rounds are
// unrolled at compile time; the five working words change roles instead of
// moving, and the message schedule lives in a ring of sixteen words.
#include <cstring>
#include <utility>

#include "KVTBaseShaBytes.h"
#include "KVTBaseShaEngine.h"

namespace kvt::base::sha {

namespace {

// Round t with the working words in v: a is v[(80 - t) % 5], b the next, and
// so on; e takes the new a and b turns by 30 bits, so that after five rounds
// every word is back in its place.
template <size_t T>
[[gnu::always_inline]] inline void Round(uint32_t (&v)[5], uint32_t (&w)[16])
{
    const uint32_t a = v[(80 - T) % 5];
    uint32_t &b = v[(81 - T) % 5];
    const uint32_t c = v[(82 - T) % 5];
    const uint32_t d = v[(83 - T) % 5];
    uint32_t &e = v[(84 - T) % 5];
    if constexpr (T >= 16) {
        w[T % 16] = RotateLeft(w[(T - 3) % 16] ^ w[(T - 8) % 16] ^ w[(T - 14) % 16] ^ w[T % 16], 1);
    }
    uint32_t f = 0;
    uint32_t k = 0;
    if constexpr (T < 20) {
        f = d ^ (b & (c ^ d));  // choose
        k = 0x5A827999u;
    } else if constexpr (T < 40 || T >= 60) {
        f = b ^ c ^ d;  // parity
        k = T < 40 ? 0x6ED9EBA1u : 0xCA62C1D6u;
    } else {
        f = (b & c) | (d & (b | c));  // majority
        k = 0x8F1BBCDCu;
    }
    e += RotateLeft(a, 5) + f + k + w[T % 16];
    b = RotateLeft(b, 30);
}

template <size_t... T>
[[gnu::always_inline]] inline void Rounds(uint32_t (&v)[5], uint32_t (&w)[16], std::index_sequence<T...>)
{
    (Round<T>(v, w), ...);
}

} // namespace

void Sha1Portable(uint32_t *state, const unsigned char *blocks, size_t count)
{
    for (; count != 0; --count, blocks += 64) {
        uint32_t w[16];
        for (int t = 0; t < 16; ++t) {
            w[t] = LoadBigEndian(blocks + 4 * t);
        }
        uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
        Rounds(v, w, std::make_index_sequence<80>());
        for (int i = 0; i < 5; ++i) {
            state[i] += v[i];
        }
    }
}

void Sha1PortableLast(uint32_t *state, const unsigned char *bytes, uint32_t held, uint64_t bits)
{
    unsigned char block[64] = {};
    std::memcpy(block, bytes, held);
    block[held] = 0x80;
    if (held >= 56) {
        Sha1Portable(state, block, 1);
        std::memset(block, 0, 56);
    }
    StoreBigEndian(block + 56, static_cast<uint32_t>(bits >> 32));
    StoreBigEndian(block + 60, static_cast<uint32_t>(bits));
    Sha1Portable(state, block, 1);
}

} // namespace kvt::base::sha
