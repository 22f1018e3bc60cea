// SHA-256 (FIPS 180-4). Arriving bytes are OR-ed big-endian into the
// context's sixteen block words; the bit count is an 8-byte big-endian
// number, and the place of the next byte in the block follows from it.
#include <cstring>

#include "KVTBaseSha.h"
#include "KVTBaseShaBytes.h"

using kvt::base::sha::LoadBigEndian;
using kvt::base::sha::RotateRight;
using kvt::base::sha::StoreBigEndian;

namespace {

constexpr uint32_t kInitialState[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                       0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

constexpr uint32_t kRoundConstant[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

constexpr int kCountBytes = 8;

// Compresses the block words into the state and clears them for the next block.
void Compress(KVT_BASE_SHA256_CTX *context)
{
    uint32_t w[64];
    std::memcpy(w, context->block, sizeof context->block);
    std::memset(context->block, 0, sizeof context->block);
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = RotateRight(w[t - 15], 7) ^ RotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = RotateRight(w[t - 2], 17) ^ RotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, context->state, sizeof v);
    for (int t = 0; t < 64; ++t) {
        const auto [a, b, c, d, e, f, g, h] = v;
        const uint32_t sum1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = h + sum1 + choose + kRoundConstant[t] + w[t];
        const uint32_t sum0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        v[7] = g;
        v[6] = f;
        v[5] = e;
        v[4] = d + t1;
        v[3] = c;
        v[2] = b;
        v[1] = a;
        v[0] = t1 + sum0 + majority;
    }
    for (int i = 0; i < 8; ++i) {
        context->state[i] += v[i];
    }
}

// Adds 8 * length to the big-endian bit count, carrying upwards.
void AddBits(KVT_BASE_SHA256_CTX *context, uint32_t length)
{
    const uint32_t parts[5] = {(length << 3) & 0xFF, (length >> 5) & 0xFF, (length >> 13) & 0xFF,
                               (length >> 21) & 0xFF, (length >> 29) & 0xFF};
    uint32_t carry = 0;
    for (int i = 0; i < kCountBytes; ++i) {
        unsigned char &byte = context->bitCount[kCountBytes - 1 - i];
        const uint32_t sum = byte + (i < 5 ? parts[i] : 0) + carry;
        byte = static_cast<unsigned char>(sum);
        carry = sum >> 8;
    }
}

// Bytes of the message modulo 64, read off the bit count.
uint32_t BytesInBlock(const KVT_BASE_SHA256_CTX *context)
{
    const uint32_t bitsMod512 = (static_cast<uint32_t>(context->bitCount[6] & 1) << 8) | context->bitCount[7];
    return bitsMod512 / 8;
}

} // namespace

void KVTBaseSha256Init(KVT_BASE_SHA256_CTX *context) noexcept
{
    std::memset(context->block, 0, sizeof context->block);
    std::memset(context->bitCount, 0, sizeof context->bitCount);
    std::memcpy(context->state, kInitialState, sizeof kInitialState);
}

void KVTBaseSha256Update(KVT_BASE_SHA256_CTX *context, const unsigned char *bytes, uint32_t length) noexcept
{
    AddBits(context, length);
    uint32_t position = (BytesInBlock(context) - length) % KVT_BASE_SHA_BLOCK_SIZE;
    for (uint32_t i = 0; i < length;) {
        // Four bytes that fill a whole word go in at once; the block word is
        // then still zero, so this equals OR-ing them one by one.
        if (position % 4 == 0 && length - i >= 4) {
            context->block[position / 4] = LoadBigEndian(bytes + i);
            i += 4;
            position += 4;
        } else {
            context->block[position / 4] |= static_cast<uint32_t>(bytes[i]) << (24 - 8 * (position % 4));
            ++i;
            ++position;
        }
        if (position == KVT_BASE_SHA_BLOCK_SIZE) {
            Compress(context);
            position = 0;
        }
    }
}

void KVTBaseSha256Final(KVT_BASE_SHA256_CTX *context, const unsigned char *bytes, uint32_t length) noexcept
{
    if (length != 0) {
        KVTBaseSha256Update(context, bytes, length);
    }
    // 0x80, zeros, and the bit count as the last 8 bytes of a block.
    uint32_t padding = KVT_BASE_SHA_BLOCK_SIZE - BytesInBlock(context);
    if (padding <= kCountBytes) {
        padding += KVT_BASE_SHA_BLOCK_SIZE;
    }
    unsigned char terminator[2 * KVT_BASE_SHA_BLOCK_SIZE] = {0x80};
    std::memcpy(terminator + padding - kCountBytes, context->bitCount, kCountBytes);
    KVTBaseSha256Update(context, terminator, padding);
    for (int i = 0; i < 8; ++i) {
        StoreBigEndian(context->digest + 4 * i, context->state[i]);
    }
}
