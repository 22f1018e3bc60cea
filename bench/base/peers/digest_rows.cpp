// SHA-1 and SHA-256 of 1 MiB and of 64-byte messages beside OpenSSL's own
// init/update/final functions (its fastest path: no EVP dispatch per call).
// Rows without a goal add what the table does not ask for: our portable
// engine (as on a CPU without SHA extensions), and OpenSSL's EVP interface
// with a context made once, as most callers use it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <random>
#include <vector>

#include "KVTBaseSha.h"
#include "KVTBaseShaEngine.h"
#include "PeerRow.h"

namespace kvt::bench {

namespace {

using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

Bytes RandomBytes(size_t n)
{
    std::mt19937 rng(180);
    auto bytes = std::make_shared<std::vector<unsigned char>>(n);
    for (auto &b : *bytes) {
        b = static_cast<unsigned char>(rng());
    }
    return bytes;
}

// Hashes `messages` consecutive messages of `size` bytes taken from bytes.
template <typename Hash>
TimedRun Messages(Bytes bytes, size_t size, int messages, Hash hash)
{
    return [bytes, size, messages, hash] {
        return Seconds([&] {
            for (int i = 0; i < messages; ++i) {
                hash(bytes->data() + (static_cast<size_t>(i) * size) % (bytes->size() - size + 1), size);
            }
        });
    };
}

void OursSha1(const unsigned char *data, size_t size)
{
    KVT_BASE_SHA1_CTX context;
    unsigned char digest[KVT_BASE_SHA1_DIGEST_SIZE];
    KVTBaseSha1Init(&context);
    KVTBaseSha1Update(&context, data, static_cast<uint32_t>(size));
    KVTBaseSha1Final(digest, &context);
    Keep(digest);
}

void OursSha256(const unsigned char *data, size_t size)
{
    KVT_BASE_SHA256_CTX context;
    KVTBaseSha256Init(&context);
    KVTBaseSha256Update(&context, data, static_cast<uint32_t>(size));
    KVTBaseSha256Final(&context, nullptr, 0);
    Keep(context.digest);
}

// OpenSSL's init, update and final over one context type.
template <typename Context, int (*Init)(Context *), int (*Update)(Context *, const void *, size_t),
          int (*Final)(unsigned char *, Context *)>
void Peer(const unsigned char *data, size_t size)
{
    Context context;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    Init(&context);
    Update(&context, data, size);
    Final(digest, &context);
    Keep(digest);
}

constexpr auto PeerSha1 = Peer<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final>;
constexpr auto PeerSha256 = Peer<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final>;

// The same run with the portable engine forced.
TimedRun Portable(TimedRun run)
{
    return [run] {
        kvt::base::sha::ForcePortable(true);
        const double seconds = run();
        kvt::base::sha::ForcePortable(false);
        return seconds;
    };
}

// OpenSSL's EVP interface, the digest fetched and the context made once.
TimedRun Evp(Bytes bytes, size_t size, int messages, const EVP_MD *md)
{
    return [bytes, size, messages, md] {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        const double seconds = Messages(bytes, size, messages, [context, md](const unsigned char *data, size_t n) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestInit_ex2(context, md, nullptr);
            EVP_DigestUpdate(context, data, n);
            EVP_DigestFinal_ex(context, digest, &length);
            Keep(digest);
        })();
        EVP_MD_CTX_free(context);
        return seconds;
    };
}

PeerRow Row(const char *name, double goal, Bytes bytes, size_t size, int messages, void (*ours)(const unsigned char *, size_t),
            void (*peer)(const unsigned char *, size_t))
{
    return {name, goal, static_cast<double>(messages), Messages(bytes, size, messages, ours),
            Messages(bytes, size, messages, peer)};
}

} // namespace

std::vector<PeerRow> DigestRows()
{
    const size_t mib = size_t{1} << 20;
    const Bytes large = RandomBytes(mib);
    const Bytes small = RandomBytes(4096);  // short messages stay in the first-level cache
    return {
        Row("SHA-1, 1 MiB, vs OpenSSL", 0.67, large, mib, 8, OursSha1, PeerSha1),
        Row("SHA-256, 1 MiB, vs OpenSSL", 0.67, large, mib, 8, OursSha256, PeerSha256),
        Row("SHA-1, 64 B, vs OpenSSL", 1.0, small, 64, 50000, OursSha1, PeerSha1),
        Row("SHA-256, 64 B, vs OpenSSL", 1.0, small, 64, 50000, OursSha256, PeerSha256),
        {"SHA-1 portable engine, 1 MiB, vs OpenSSL", 0, 8, Portable(Messages(large, mib, 8, OursSha1)),
         Messages(large, mib, 8, PeerSha1)},
        {"SHA-256 portable engine, 1 MiB, vs OpenSSL", 0, 8, Portable(Messages(large, mib, 8, OursSha256)),
         Messages(large, mib, 8, PeerSha256)},
        {"SHA-1, 64 B, vs OpenSSL EVP", 0, 50000, Messages(small, 64, 50000, OursSha1), Evp(small, 64, 50000, EVP_sha1())},
        {"SHA-256, 64 B, vs OpenSSL EVP", 0, 50000, Messages(small, 64, 50000, OursSha256),
         Evp(small, 64, 50000, EVP_sha256())},
    };
}

} // namespace kvt::bench
