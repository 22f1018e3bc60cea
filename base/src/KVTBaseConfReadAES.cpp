// Reading a configuration file stored AES-128-ECB encrypted. The key is the
// first line of the hidden key file ".<name>.key" beside the file; neither
// the key nor the plain text ever reaches a file or the log.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include "KVTBaseAes.h"
#include "KVTBaseConfInternal.h"
#include "KVTBaseErrLog.h"

namespace kvt::base::conf {

namespace {

constexpr int kRefusal = KVT_BASE_ERR_LOG_LEVEL_ERROR | KVT_BASE_ERR_LOG_MARK;
constexpr int kKeyLineSize = 1024;  // the key file's first line is read into this
constexpr int kKeySize = 16;        // AES-128: its first 16 bytes are the key

// A heap buffer that is wiped before it is given back.
class SecretBuffer {
public:
    explicit SecretBuffer(size_t size) : data_(static_cast<unsigned char *>(calloc(size, 1))), size_(size) {}
    ~SecretBuffer()
    {
        if (data_ != nullptr) {
            OPENSSL_cleanse(data_, size_);
            free(data_);
        }
    }
    SecretBuffer(const SecretBuffer &) = delete;
    SecretBuffer &operator=(const SecretBuffer &) = delete;
    unsigned char *Data() const { return data_; }

private:
    unsigned char *data_;
    size_t size_;
};

struct CloseFile {
    void operator()(FILE *file) const { fclose(file); }
};

// "%s/.%s.key" from the directory and file name of path; ".%s.key" for a
// bare name. Returns false when it does not fit keyPath (kLineSize bytes).
bool KeyFilePath(const char *path, char *keyPath)
{
    const char *slash = strrchr(path, '/');
    const int n = slash == nullptr ? snprintf(keyPath, kLineSize, ".%s.key", path)
                                   : snprintf(keyPath, kLineSize, "%.*s/.%s.key", static_cast<int>(slash - path),
                                              path, slash + 1);
    return n >= 0 && n < kLineSize;
}

// Reads the key: the key file's first line as fgets reads it into a
// zero-filled buffer. The key file must be the owner's alone: others may
// neither write nor read it. Returns false after logging why.
bool ReadKey(const char *from, int fromline, const char *keyPath, unsigned char *key)
{
    char prefix[kLineSize];
    IncludeChain alone{};
    std::unique_ptr<FILE, CloseFile> file(OpenConfigFile(from, fromline, keyPath, nullptr, prefix, alone));
    if (file == nullptr) {
        return false;
    }
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0 || (st.st_mode & S_IROTH) != 0) {
        KVTBaseErrLogPrint(kRefusal, "%sKey file %s is readable by others.  Refusing to use an exposed key.", prefix,
                           keyPath);
        return false;
    }
    SecretBuffer line(kKeyLineSize);
    char *text = reinterpret_cast<char *>(line.Data());
    if (text == nullptr || (fgets(text, kKeyLineSize, file.get()) == nullptr && ferror(file.get()))) {
        KVTBaseErrLogPrint(kRefusal, "%sUnable to read file \"%s\": %s", prefix, keyPath, strerror(errno));
        return false;
    }
    KVTBaseErrLogDebug("[%s][%d]", keyPath, static_cast<int>(strlen(text)));
    memcpy(key, text, kKeySize);
    return true;
}

// Reads the whole of file (size bytes by its status) into buf. Returns false
// when the file is shorter or longer than its status said.
bool ReadWhole(FILE *file, unsigned char *buf, size_t size)
{
    if (fread(buf, 1, size, file) != size) {
        return false;
    }
    return fgetc(file) == EOF;
}

} // namespace

KVT_BASE_CONF_SECTION *ReadEncryptedFile(const char *from, int fromline, const char *path,
                                         KVT_BASE_CONF_SECTION *parent, KVT_BASE_CONF_SECTION *fallback,
                                         const IncludeChain *chain)
{
    char prefix[kLineSize];
    IncludeChain link{};
    std::unique_ptr<FILE, CloseFile> file(OpenConfigFile(from, fromline, path, chain, prefix, link));
    if (file == nullptr) {
        return nullptr;
    }
    char keyPath[kLineSize];
    if (!KeyFilePath(path, keyPath)) {
        KVTBaseErrLogPrint(kRefusal, "%sUnable to open file \"%s\": %s", prefix, path, strerror(ENAMETOOLONG));
        return nullptr;
    }
    SecretBuffer key(kKeySize);
    struct stat st {};
    if (key.Data() == nullptr || !ReadKey(from, fromline, keyPath, key.Data()) || fstat(fileno(file.get()), &st) != 0) {
        return nullptr;
    }
    if (st.st_size > INT_MAX / 2 - 1) {
        KVTBaseErrLogPrint(kRefusal, "%sUnable to read file \"%s\": %s", prefix, path, strerror(EFBIG));
        return nullptr;
    }
    const int size = static_cast<int>(st.st_size);
    KVTBaseErrLogDebug("[%s][%d]", path, size);
    SecretBuffer cipherText(static_cast<size_t>(size) + 1);
    // Zero-filled and larger than any plain text, so the text ends with a NUL.
    SecretBuffer plain(2 * static_cast<size_t>(size) + 2);
    if (cipherText.Data() == nullptr || plain.Data() == nullptr) {
        KVTBaseErrLogPrint(kRefusal, "%sUnable to read file \"%s\": %s", prefix, path, strerror(ENOMEM));
        return nullptr;
    }
    const bool read = ReadWhole(file.get(), cipherText.Data(), static_cast<size_t>(size));
    file.reset();
    if (!read) {
        KVTBaseErrLogPrint(kRefusal, "%sUnable to read file \"%s\": %s", prefix, path,
                           "its size changed while it was read");
        return nullptr;
    }
    KVTBaseErrLogDebug("=============================>1");
    const int plainLen = KVTBaseAes128Decrypt(plain.Data(), cipherText.Data(), size, key.Data());
    KVTBaseErrLogDebug("=============================>2[%d]", plainLen);
    if (plainLen == -1) {
        KVTBaseErrLogPrint(kRefusal, "AES Decrypt error\n");
        return nullptr;
    }
    KVTBaseErrLogDebug("=============================>3");
    TextLines lines(reinterpret_cast<const char *>(plain.Data()));
    ReadContext ctx{path, 0, &lines, fallback, &link, ReadEncryptedFile};
    return KVTBaseConfSectionRead(ctx, nullptr, nullptr, parent, 0);
}

} // namespace kvt::base::conf

KVT_BASE_CONF_SECTION *KVTBaseConfReadAES(const char *from, int fromline, const char *path,
                                          KVT_BASE_CONF_SECTION *parent, KVT_BASE_CONF_SECTION *fallback) noexcept
{
    return kvt::base::conf::ReadEncryptedFile(from, fromline, path, parent, fallback, nullptr);
}
