// SHA-1 (FIPS 180-4). The bit count is kept as two 32-bit words; whole
// blocks are compressed straight from the caller's bytes, only the rest of a
// block waits in the context's buffer. The compression is the engine's.
#include <cstring>

#include "KVTBaseSha.h"
#include "KVTBaseShaBytes.h"
#include "KVTBaseShaEngine.h"

using kvt::base::sha::CurrentEngine;
using kvt::base::sha::StoreBigEndian;

namespace {

constexpr uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
constexpr uint32_t kBlock = KVT_BASE_SHA_BLOCK_SIZE;

} // namespace

void KVTBaseSha1Transform(KVT_BASE_SHA1_CTX *context, const unsigned char block[KVT_BASE_SHA_BLOCK_SIZE]) noexcept
{
    CurrentEngine().sha1(context->state, block, 1);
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
    const uint32_t held = (context->count[0] >> 3) % kBlock;
    const uint32_t low = context->count[0];
    context->count[0] += length << 3;
    if (context->count[0] < low) {
        ++context->count[1];
    }
    context->count[1] += length >> 29;

    const auto compress = CurrentEngine().sha1;
    if (held != 0) {
        const uint32_t take = length < kBlock - held ? length : kBlock - held;
        std::memcpy(context->buffer + held, bytes, take);
        if (held + take < kBlock) {
            return;
        }
        compress(context->state, context->buffer, 1);
        bytes += take;
        length -= take;
    }
    if (length >= kBlock) {
        compress(context->state, bytes, length / kBlock);
        bytes += length / kBlock * kBlock;
        length %= kBlock;
    }
    std::memcpy(context->buffer, bytes, length);
}

void KVTBaseSha1Final(unsigned char digest[KVT_BASE_SHA1_DIGEST_SIZE], KVT_BASE_SHA1_CTX *context) noexcept
{
    const uint32_t held = (context->count[0] >> 3) % kBlock;
    const uint64_t bits = static_cast<uint64_t>(context->count[1]) << 32 | context->count[0];
    CurrentEngine().sha1Last(context->state, context->buffer, held, bits);
    for (int i = 0; i < 5; ++i) {
        StoreBigEndian(digest + 4 * i, context->state[i]);
    }
    // Every byte of the context becomes zero, field by field: a memset of
    // the whole record (92 bytes) is made a slow string instruction.
    std::memset(context->state, 0, sizeof context->state);
    std::memset(context->count, 0, sizeof context->count);
    std::memset(context->buffer, 0, sizeof context->buffer);
}
