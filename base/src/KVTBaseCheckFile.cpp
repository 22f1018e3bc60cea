// Whole-file SHA-1 and SHA-256 as lower-case hexadecimal text. The file is
// read into one tracked block and hashed in one call; its size is taken from
// the opened file, and a file that turns out shorter or longer than that
// while it is read is refused rather than hashed in part.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseSha.h"
#include "KVTBaseString.h"

namespace {

struct DigestKind {
    const char *function;  // the public function's name, for its log lines
    int digestSize;
    void (*hash)(const unsigned char *bytes, uint32_t length, unsigned char *digest);
};

void HashSha1(const unsigned char *bytes, uint32_t length, unsigned char *digest)
{
    KVT_BASE_SHA1_CTX context;
    KVTBaseSha1Init(&context);
    KVTBaseSha1Update(&context, bytes, length);
    KVTBaseSha1Final(digest, &context);
}

void HashSha256(const unsigned char *bytes, uint32_t length, unsigned char *digest)
{
    KVT_BASE_SHA256_CTX context;
    KVTBaseSha256Init(&context);
    KVTBaseSha256Final(&context, bytes, length);
    std::memcpy(digest, context.digest, KVT_BASE_SHA256_DIGEST_SIZE);
}

constexpr DigestKind kSha1{"KVTBaseCheckFileSha1", KVT_BASE_SHA1_DIGEST_SIZE, HashSha1};
constexpr DigestKind kSha256{"KVTBaseCheckFileSha256", KVT_BASE_SHA256_DIGEST_SIZE, HashSha256};

int Fail(const DigestKind &kind, const char *why)
{
    KVTBaseErrLogPrint(1, "%s(): %s", kind.function, why);
    return -1;
}

// Reads exactly size bytes of file into buffer; false when it holds fewer,
// more, or cannot be read.
bool ReadWhole(FILE *file, unsigned char *buffer, size_t size)
{
    return std::fread(buffer, 1, size, file) == size && std::fgetc(file) == EOF && std::ferror(file) == 0;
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
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
        std::fclose(file);
        return Fail(kind, "File too large");
    }
    const auto size = static_cast<uint32_t>(st.st_size);
    auto *buffer = static_cast<unsigned char *>(KVTBaseMemoryMalloc(static_cast<size_t>(size) + 1));
    if (buffer == nullptr) {
        std::fclose(file);
        return Fail(kind, "Out of memory");
    }
    std::memset(buffer, 0, static_cast<size_t>(size) + 1);
    const bool whole = ReadWhole(file, buffer, size);
    std::fclose(file);
    if (!whole) {
        KVTBaseMemoryFree(buffer);
        return Fail(kind, "Can't read file");
    }
    unsigned char digest[KVT_BASE_SHA256_DIGEST_SIZE];
    kind.hash(buffer, size, digest);
    KVTBaseStringHexaToStr(text, digest, kind.digestSize);
    KVTBaseMemoryFree(buffer);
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
