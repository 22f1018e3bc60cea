// Whole-file SHA-1 and SHA-256 as lower-case hexadecimal text. The file is
// read in pieces through one tracked buffer and hashed piece by piece, so a
// file of any size (4 GiB and more too) needs only the buffer in memory. Its
// size is taken from the opened file, and a file that turns out shorter or
// longer than that while it is read is refused rather than hashed in part.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseSha.h"
#include "KVTBaseString.h"

namespace {

constexpr size_t kPiece = size_t{1} << 18;  // bytes read and hashed at a time

// One digest in progress over the pieces of a file.
union Digest {
    KVT_BASE_SHA1_CTX sha1;
    KVT_BASE_SHA256_CTX sha256;
};

struct DigestKind {
    const char *function;  // the public function's name, for its log lines
    int digestSize;
    void (*start)(Digest &digest);
    void (*add)(Digest &digest, const unsigned char *bytes, uint32_t length);
    void (*finish)(Digest &digest, unsigned char *out);
};

void StartSha1(Digest &d)
{
    KVTBaseSha1Init(&d.sha1);
}

void AddSha1(Digest &d, const unsigned char *bytes, uint32_t length)
{
    KVTBaseSha1Update(&d.sha1, bytes, length);
}

void FinishSha1(Digest &d, unsigned char *out)
{
    KVTBaseSha1Final(out, &d.sha1);
}

void StartSha256(Digest &d)
{
    KVTBaseSha256Init(&d.sha256);
}

void AddSha256(Digest &d, const unsigned char *bytes, uint32_t length)
{
    KVTBaseSha256Update(&d.sha256, bytes, length);
}

void FinishSha256(Digest &d, unsigned char *out)
{
    KVTBaseSha256Final(&d.sha256, nullptr, 0);
    std::memcpy(out, d.sha256.digest, KVT_BASE_SHA256_DIGEST_SIZE);
}

constexpr DigestKind kSha1{"KVTBaseCheckFileSha1", KVT_BASE_SHA1_DIGEST_SIZE, StartSha1, AddSha1, FinishSha1};
constexpr DigestKind kSha256{"KVTBaseCheckFileSha256", KVT_BASE_SHA256_DIGEST_SIZE, StartSha256, AddSha256,
                             FinishSha256};

int Fail(const DigestKind &kind, const char *why)
{
    KVTBaseErrLogPrint(1, "%s(): %s", kind.function, why);
    return -1;
}

// Hashes the whole file, exactly size bytes, through buffer; false when it
// holds fewer or more, or cannot be read.
bool HashWhole(const DigestKind &kind, Digest &digest, FILE *file, unsigned char *buffer, uint64_t size)
{
    uint64_t hashed = 0;
    for (size_t n; (n = std::fread(buffer, 1, kPiece, file)) > 0;) {
        hashed += n;
        if (hashed > size) {
            return false;
        }
        kind.add(digest, buffer, static_cast<uint32_t>(n));
    }
    return hashed == size && std::ferror(file) == 0;
}

int CheckFile(const DigestKind &kind, char *text, int textSize, const char *path)
{
    if (text == nullptr || path == nullptr || textSize < 2 * kind.digestSize + 1) {
        return Fail(kind, "Invalid Argument");
    }
    std::memset(text, 0, static_cast<size_t>(textSize));
    struct stat st {};
    if (stat(path, &st) != 0) {
        return Fail(kind, "File not found");
    }
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        return Fail(kind, "Can't open file");
    }
    // The size of what is read, should the path have changed since stat.
    if (fstat(fileno(file), &st) != 0 || st.st_size < 0) {
        std::fclose(file);
        return Fail(kind, "Can't read file");
    }
    auto *buffer = static_cast<unsigned char *>(KVTBaseMemoryMalloc(kPiece));
    if (buffer == nullptr) {
        std::fclose(file);
        return Fail(kind, "Out of memory");
    }
    Digest digest;
    kind.start(digest);
    const bool whole = HashWhole(kind, digest, file, buffer, static_cast<uint64_t>(st.st_size));
    std::fclose(file);
    KVTBaseMemoryFree(buffer);
    if (!whole) {
        return Fail(kind, "Can't read file");
    }
    unsigned char out[KVT_BASE_SHA256_DIGEST_SIZE];
    kind.finish(digest, out);
    KVTBaseStringHexaToStr(text, out, kind.digestSize);
    return 0;
}

} // namespace

int KVTBaseCheckFileSha1(char *text, int textSize, const char *path) noexcept
{
    return CheckFile(kSha1, text, textSize, path);
}

int KVTBaseCheckFileSha256(char *text, int textSize, const char *path) noexcept
{
    return CheckFile(kSha256, text, textSize, path);
}
