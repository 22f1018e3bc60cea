// SHA-1 (FIPS 180-4). The bit count is kept as two 32-bit words; whole
// blocks are compressed straight from the caller's bytes, only the rest of a
// block waits in the context's buffer.
#include <cstring>

#include "KVTBaseSha.h"
#include "KVTBaseShaBytes.h"

using kvt::base::sha::LoadBigEndian;
using kvt::base::sha::RotateLeft;
using kvt::base::sha::StoreBigEndian;

namespace {

constexpr uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// The round functions of the four groups of twenty rounds.
uint32_t Choose(uint32_t b, uint32_t c, uint32_t d)
{
    return (b & c) | (~b & d);
}

uint32_t Parity(uint32_t b, uint32_t c, uint32_t d)
{
    return b ^ c ^ d;
}

uint32_t Majority(uint32_t b, uint32_t c, uint32_t d)
{
    return (b & c) | (b & d) | (c & d);
}

// One round, written so that the five working words change roles instead
// of moving: e takes the new value and b turns by 30 bits.
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t), uint32_t K>
void Round(uint32_t a, uint32_t &b, uint32_t c, uint32_t d, uint32_t &e, uint32_t w)
{
    e += RotateLeft(a, 5) + F(b, c, d) + K + w;
    b = RotateLeft(b, 30);
}

// Twenty rounds with one function and constant, five at a time so that the
// words are back in their roles after each five.
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t), uint32_t K>
void Rounds(uint32_t (&v)[5], const uint32_t *w)
{
    uint32_t a = v[0];
    uint32_t b = v[1];
    uint32_t c = v[2];
    uint32_t d = v[3];
    uint32_t e = v[4];
    for (int t = 0; t < 20; t += 5) {
        Round<F, K>(a, b, c, d, e, w[t]);
        Round<F, K>(e, a, b, c, d, w[t + 1]);
        Round<F, K>(d, e, a, b, c, w[t + 2]);
        Round<F, K>(c, d, e, a, b, w[t + 3]);
        Round<F, K>(b, c, d, e, a, w[t + 4]);
    }
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
    v[4] = e;
}

} // namespace

void KVTBaseSha1Transform(KVT_BASE_SHA1_CTX *context, const unsigned char block[KVT_BASE_SHA_BLOCK_SIZE]) noexcept
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        w[t] = LoadBigEndian(block + 4 * t);
    }
    for (int t = 16; t < 80; ++t) {
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    uint32_t v[5];
    std::memcpy(v, context->state, sizeof v);
    Rounds<Choose, 0x5A827999u>(v, w);
    Rounds<Parity, 0x6ED9EBA1u>(v, w + 20);
    Rounds<Majority, 0x8F1BBCDCu>(v, w + 40);
    Rounds<Parity, 0xCA62C1D6u>(v, w + 60);
    for (int i = 0; i < 5; ++i) {
        context->state[i] += v[i];
    }
}

void KVTBaseSha1Init(KVT_BASE_SHA1_CTX *context) noexcept
{
    std::memcpy(context->state, kInitialState, sizeof kInitialState);
    context->count[0] = 0;
    context->count[1] = 0;
}

void KVTBaseSha1Update(KVT_BASE_SHA1_CTX *context, const unsigned char *bytes, uint32_t length) noexcept
{
    if (length == 0) {
        return;
    }
    const uint32_t held = (context->count[0] >> 3) & 63;
    const uint32_t low = context->count[0];
    context->count[0] += length << 3;
    if (context->count[0] < low) {
        ++context->count[1];
    }
    context->count[1] += length >> 29;

    uint32_t done = 0;
    uint32_t at = held;
    if (length >= KVT_BASE_SHA_BLOCK_SIZE - held) {
        done = KVT_BASE_SHA_BLOCK_SIZE - held;
        std::memcpy(context->buffer + held, bytes, done);
        KVTBaseSha1Transform(context, context->buffer);
        for (; length - done >= KVT_BASE_SHA_BLOCK_SIZE; done += KVT_BASE_SHA_BLOCK_SIZE) {
            KVTBaseSha1Transform(context, bytes + done);
        }
        at = 0;
    }
    std::memcpy(context->buffer + at, bytes + done, length - done);
}

void KVTBaseSha1Final(unsigned char digest[KVT_BASE_SHA1_DIGEST_SIZE], KVT_BASE_SHA1_CTX *context) noexcept
{
    // The length is taken before the padding changes the count.
    unsigned char length[8];
    StoreBigEndian(length, context->count[1]);
    StoreBigEndian(length + 4, context->count[0]);
    const unsigned char terminator = 0x80;
    const unsigned char zero = 0;
    KVTBaseSha1Update(context, &terminator, 1);
    while ((context->count[0] & 504) != 448) {
        KVTBaseSha1Update(context, &zero, 1);
    }
    KVTBaseSha1Update(context, length, sizeof length);
    for (int i = 0; i < 5; ++i) {
        StoreBigEndian(digest + 4 * i, context->state[i]);
    }
    std::memset(context, 0, sizeof *context);
}
