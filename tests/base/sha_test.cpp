// SHA-1 and SHA-256: FIPS 180 known answers, every length around the block
// and padding edges in pieces of many sizes against OpenSSL, the contexts'
// state after the final step, and the bare SHA-1 compression. Every test runs
// on each engine: the portable one always, the one with the CPU's SHA
// extensions when the CPU has them.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <sys/mman.h>

#include "KVTBaseSha.h"
#include "KVTBaseShaEngine.h"
#include "KVTBaseString.h"

namespace {

using kvt::base::sha::Engine;
using kvt::base::sha::kExtensions;
using kvt::base::sha::kPortable;

std::vector<const Engine *> AvailableEngines()
{
    std::vector<const Engine *> engines{&kPortable};
    if (kvt::base::sha::CpuHasShaExtensions()) {
        engines.push_back(&kExtensions);
    }
    return engines;
}

// The digest functions use the test's engine while it runs.
class Sha : public ::testing::TestWithParam<const Engine *> {
protected:
    void SetUp() override
    {
        kvt::base::sha::ForcePortable(GetParam() == &kPortable);
        ASSERT_EQ(&kvt::base::sha::CurrentEngine(), GetParam());
    }
    void TearDown() override { kvt::base::sha::ForcePortable(false); }
};

INSTANTIATE_TEST_SUITE_P(Engines, Sha, ::testing::ValuesIn(AvailableEngines()),
                         [](const ::testing::TestParamInfo<const Engine *> &info) {
                             return std::string(info.param == &kPortable ? "Portable" : "Extensions");
                         });

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

std::string Hex(const unsigned char *digest, int size)
{
    std::string text(static_cast<size_t>(2 * size), '\0');
    KVTBaseStringHexaToStr(text.data(), digest, size);
    return text;
}

// Feeds data to update in pieces of the given sizes; answers how much was
// fed (the rest is the caller's last piece).
template <typename Context>
size_t Feed(Context *context, void (*update)(Context *, const unsigned char *, uint32_t) noexcept,
            const unsigned char *data, size_t size, const std::vector<size_t> &pieces)
{
    size_t at = 0;
    for (size_t piece : pieces) {
        piece = std::min(piece, size - at);
        update(context, data + at, static_cast<uint32_t>(piece));
        at += piece;
    }
    return at;
}

std::string Sha1(const unsigned char *data, size_t size, const std::vector<size_t> &pieces = {})
{
    KVT_BASE_SHA1_CTX context;
    KVTBaseSha1Init(&context);
    const size_t at = Feed(&context, KVTBaseSha1Update, data, size, pieces);
    KVTBaseSha1Update(&context, data + at, static_cast<uint32_t>(size - at));
    unsigned char digest[KVT_BASE_SHA1_DIGEST_SIZE];
    KVTBaseSha1Final(digest, &context);
    return Hex(digest, sizeof digest);
}

std::string Sha256(const unsigned char *data, size_t size, const std::vector<size_t> &pieces = {})
{
    KVT_BASE_SHA256_CTX context;
    KVTBaseSha256Init(&context);
    const size_t at = Feed(&context, KVTBaseSha256Update, data, size, pieces);
    KVTBaseSha256Final(&context, data + at, static_cast<uint32_t>(size - at));
    return Hex(context.digest, sizeof context.digest);
}

std::string OpenSsl(const EVP_MD *md, const unsigned char *data, size_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data, size, digest, &length, md, nullptr), 1);
    return Hex(digest, static_cast<int>(length));
}

TEST_P(Sha, Fips180KnownAnswers)
{
    const std::string million(1000000, 'a');
    const struct {
        std::string message;
        const char *sha1;
        const char *sha256;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        const Bytes m = BytesOf(c.message);
        EXPECT_EQ(Sha1(m.data(), m.size()), c.sha1) << c.message.size();
        EXPECT_EQ(Sha256(m.data(), m.size()), c.sha256) << c.message.size();
    }
}

// Every length up to almost five blocks, so each padding case (55, 56, 63,
// 64 bytes and their neighbours in every block) is met, hashed at once and in
// pieces of several patterns, which cross blocks at every offset.
TEST_P(Sha, EveryLengthInAnyPiecesMatchesOpenSsl)
{
    std::mt19937 rng(180);
    Bytes data(300);
    for (auto &b : data) {
        b = static_cast<unsigned char>(rng());
    }
    const std::vector<std::vector<size_t>> patterns = {
        {}, std::vector<size_t>(300, 1), {63, 1, 64}, {64, 64}, {1, 63, 65}, {55, 1, 8}, {100}, {0, 0, 7},
        {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43}, {129, 2, 127},
    };
    for (size_t length = 0; length <= data.size(); ++length) {
        const std::string sha1 = OpenSsl(EVP_sha1(), data.data(), length);
        const std::string sha256 = OpenSsl(EVP_sha256(), data.data(), length);
        for (const auto &pieces : patterns) {
            ASSERT_EQ(Sha1(data.data(), length, pieces), sha1) << length;
            ASSERT_EQ(Sha256(data.data(), length, pieces), sha256) << length;
        }
    }
}

// Past 2^29 bytes the bit count leaves its low 32 bits: the SHA-1 high word
// and the fourth byte of the SHA-256 count start to matter. The pages are
// mapped without backing, so they cost no memory.
TEST_P(Sha, MessagesBeyondFourGigabits)
{
    const size_t size = (size_t{1} << 29) + 77;
    void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    const auto *zeros = static_cast<const unsigned char *>(map);
    EXPECT_EQ(Sha1(zeros, size), OpenSsl(EVP_sha1(), zeros, size));
    EXPECT_EQ(Sha256(zeros, size, {size - 3}), OpenSsl(EVP_sha256(), zeros, size));
    munmap(map, size);
}

TEST_P(Sha, Sha256FinalWithBytesEqualsUpdateThenFinal)
{
    const Bytes m = BytesOf("The quick brown fox jumps over the lazy dog, twice: the quick brown fox.");
    KVT_BASE_SHA256_CTX a;
    KVT_BASE_SHA256_CTX b;
    KVTBaseSha256Init(&a);
    KVTBaseSha256Init(&b);
    KVTBaseSha256Final(&a, m.data(), static_cast<uint32_t>(m.size()));
    KVTBaseSha256Update(&b, m.data(), static_cast<uint32_t>(m.size()));
    KVTBaseSha256Final(&b, nullptr, 0);
    EXPECT_EQ(Hex(a.digest, 32), Hex(b.digest, 32));
    EXPECT_EQ(Hex(a.digest, 32), OpenSsl(EVP_sha256(), m.data(), m.size()));
}

TEST_P(Sha, Sha1FinalClearsTheContext)
{
    KVT_BASE_SHA1_CTX context;
    KVTBaseSha1Init(&context);
    KVTBaseSha1Update(&context, reinterpret_cast<const unsigned char *>("abc"), 3);
    unsigned char digest[KVT_BASE_SHA1_DIGEST_SIZE];
    KVTBaseSha1Final(digest, &context);
    const KVT_BASE_SHA1_CTX zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
    EXPECT_EQ(Hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_P(Sha, Sha256FinalKeepsStateAndCountAndInitKeepsTheDigest)
{
    KVT_BASE_SHA256_CTX context;
    KVTBaseSha256Init(&context);
    KVTBaseSha256Final(&context, reinterpret_cast<const unsigned char *>("abc"), 3);
    // The state is the digest's words; the count is not cleared.
    for (int i = 0; i < 8; ++i) {
        const unsigned char *d = context.digest + 4 * i;
        EXPECT_EQ(context.state[i], static_cast<uint32_t>(d[0] << 24 | d[1] << 16 | d[2] << 8 | d[3])) << i;
    }
    const unsigned char zeros[8] = {};
    EXPECT_NE(std::memcmp(context.bitCount, zeros, sizeof zeros), 0);
    const std::string digest = Hex(context.digest, 32);
    KVTBaseSha256Init(&context);
    EXPECT_EQ(Hex(context.digest, 32), digest);
    EXPECT_EQ(std::memcmp(context.bitCount, zeros, sizeof zeros), 0);
}

TEST_P(Sha, Sha1TransformCompressesOneBlockAndLeavesItUnchanged)
{
    // "abc" padded by hand: one block.
    unsigned char block[KVT_BASE_SHA_BLOCK_SIZE] = {'a', 'b', 'c', 0x80};
    block[63] = 24;
    unsigned char copy[KVT_BASE_SHA_BLOCK_SIZE];
    std::memcpy(copy, block, sizeof block);
    KVT_BASE_SHA1_CTX context;
    KVTBaseSha1Init(&context);
    KVTBaseSha1Transform(&context, block);
    EXPECT_EQ(std::memcmp(block, copy, sizeof block), 0);
    const uint32_t expected[5] = {0xa9993e36u, 0x4706816au, 0xba3e2571u, 0x7850c26cu, 0x9cd0d89du};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(context.state[i], expected[i]) << i;
    }
}

TEST_P(Sha, ContextsAreIndependent)
{
    // Interleaved work on two contexts gives each its own digest.
    const Bytes a = BytesOf(std::string(150, 'x'));
    const Bytes b = BytesOf(std::string(90, 'y'));
    KVT_BASE_SHA256_CTX ca;
    KVT_BASE_SHA256_CTX cb;
    KVTBaseSha256Init(&ca);
    KVTBaseSha256Init(&cb);
    for (size_t i = 0; i < 150; i += 30) {
        KVTBaseSha256Update(&ca, a.data() + i, 30);
        if (i < 90) {
            KVTBaseSha256Update(&cb, b.data() + i, 30);
        }
    }
    KVTBaseSha256Final(&ca, nullptr, 0);
    KVTBaseSha256Final(&cb, nullptr, 0);
    EXPECT_EQ(Hex(ca.digest, 32), OpenSsl(EVP_sha256(), a.data(), a.size()));
    EXPECT_EQ(Hex(cb.digest, 32), OpenSsl(EVP_sha256(), b.data(), b.size()));
}

} // namespace
