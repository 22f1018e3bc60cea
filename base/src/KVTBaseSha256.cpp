// SHA-256 (FIPS 180-4). Arriving bytes of an unfinished block are OR-ed
// big-endian into the context's sixteen block words, which are zero between
// blocks; whole blocks are compressed straight from the caller's bytes. The
// bit count is an 8-byte big-endian number, and the place of the next byte
// in the block follows from it. The compression is the engine's.
#include <cstring>

#include "KVTBaseSha.h"
#include "KVTBaseShaBytes.h"
#include "KVTBaseShaEngine.h"

using kvt::base::sha::CurrentEngine;
using kvt::base::sha::FromBigEndian;
using kvt::base::sha::LoadBigEndian;
using kvt::base::sha::StoreBigEndian;

namespace {

constexpr uint32_t kInitialState[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                       0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
constexpr uint32_t kBlock = KVT_BASE_SHA_BLOCK_SIZE;
constexpr int kCountBytes = 8;

uint64_t BitCount(const KVT_BASE_SHA256_CTX *context)
{
    uint64_t count = 0;
    std::memcpy(&count, context->bitCount, sizeof count);
    return FromBigEndian(count);
}

// Adds 8 * length to the big-endian bit count (modulo 2^64).
void AddBits(KVT_BASE_SHA256_CTX *context, uint32_t length)
{
    const uint64_t count = FromBigEndian(BitCount(context) + (static_cast<uint64_t>(length) << 3));
    std::memcpy(context->bitCount, &count, sizeof count);
}

// Bytes of the message modulo 64, read off the bit count.
uint32_t BytesInBlock(const KVT_BASE_SHA256_CTX *context)
{
    return static_cast<uint32_t>(BitCount(context) / 8 % kBlock);
}

// Compresses the block words and clears them for the next block.
void CompressWords(KVT_BASE_SHA256_CTX *context)
{
    unsigned char block[kBlock];
    for (int i = 0; i < 16; ++i) {
        StoreBigEndian(block + 4 * i, context->block[i]);
    }
    CurrentEngine().sha256(context->state, block, 1);
    std::memset(context->block, 0, sizeof context->block);
}

// ORs length bytes into the block words from position on (the block holds
// them all).
void PlaceBytes(KVT_BASE_SHA256_CTX *context, uint32_t position, const unsigned char *bytes, uint32_t length)
{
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
    }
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
    const uint32_t held = BytesInBlock(context);
    AddBits(context, length);
    if (held != 0) {
        const uint32_t take = length < kBlock - held ? length : kBlock - held;
        PlaceBytes(context, held, bytes, take);
        if (held + take < kBlock) {
            return;
        }
        CompressWords(context);
        bytes += take;
        length -= take;
    }
    if (length >= kBlock) {
        CurrentEngine().sha256(context->state, bytes, length / kBlock);
        bytes += length / kBlock * kBlock;
        length %= kBlock;
    }
    PlaceBytes(context, 0, bytes, length);
}

void KVTBaseSha256Final(KVT_BASE_SHA256_CTX *context, const unsigned char *bytes, uint32_t length) noexcept
{
    if (length != 0) {
        KVTBaseSha256Update(context, bytes, length);
    }
    // The padding counts as hashed bytes: 0x80, zeros and the 8 count bytes.
    const uint32_t held = BytesInBlock(context);
    CurrentEngine().sha256Last(context->state, context->block, held, BitCount(context));
    std::memset(context->block, 0, sizeof context->block);
    AddBits(context, kBlock - held + (kBlock - held <= kCountBytes ? kBlock : 0));
    for (int i = 0; i < 8; ++i) {
        StoreBigEndian(context->digest + 4 * i, context->state[i]);
    }
}
