// Reading a plain configuration file: refusals of unsafe files, the include
// guards, and the sources of lines.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "KVTBaseConfInternal.h"
#include "KVTBaseErrLog.h"

namespace kvt::base::conf {

namespace {

// Every refusal in this file is logged at error level with KVT_BASE_ERR_LOG_MARK added.
constexpr int kRefusal = KVT_BASE_ERR_LOG_LEVEL_ERROR | KVT_BASE_ERR_LOG_MARK;

void LogWritableByOthers(const char *prefix, const char *path)
{
    KVTBaseErrLogPrint(kRefusal,
                       "%sConfiguration file %s is globally writable.  Refusing to start due to insecure "
                       "configuration.",
                       prefix, path);
}

// Only the bit that lets others write is checked, so a file that only its group can write passes.
bool WritableByOthers(const struct stat &st)
{
    return (st.st_mode & S_IWOTH) != 0;
}

} // namespace

// fgets stops after a newline or after size-1 bytes, so a long line can come back in pieces
// without its newline; ReadLogicalLine treats such a piece as too long. A null from fgets means
// End unless the stream's error flag is set.
LineSource::Result FileLines::Read(char *buf, int size)
{
    if (fgets(buf, size, file_) != nullptr) {
        return Result::Line;
    }
    return ferror(file_) ? Result::Error : Result::End;
}

// Copies from at_ up to and including the next newline, at most size-1 bytes, always ends the copy
// with a NUL, and moves at_ past what was copied. Example: for "ab\ncd" and size 10, the calls
// give "ab\n", then "cd", then End.
LineSource::Result TextLines::Read(char *buf, int size)
{
    if (*at_ == '\0') {
        return Result::End;
    }
    int n = 0;
    while (n < size - 1 && at_[n] != '\0') {
        buf[n] = at_[n];
        if (at_[n++] == '\n') {
            break;
        }
    }
    buf[n] = '\0';
    at_ += n;
    return Result::Line;
}

// prefix must hold kLineSize bytes. It stays empty for a top-level file; for an included one it
// names the including file and line, as in "a.conf[12]: ".
void MessagePrefix(char *prefix, const char *from, int fromline)
{
    prefix[0] = '\0';
    if (from != nullptr) {
        snprintf(prefix, kLineSize, "%s[%d]: ", from, fromline);
    }
}

// A failing stat is not a refusal here; the fopen that follows reports a missing or unreachable
// file.
bool RefuseWritablePath(const char *prefix, const char *path)
{
    struct stat st {};
    if (stat(path, &st) == 0 && WritableByOthers(st)) {
        LogWritableByOthers(prefix, path);
        return true;
    }
    return false;
}

// On success, link describes the opened file for the caller to pass down as its include chain, and
// the top file has depth 1. The file is identified by device and inode, so reaching the same file
// again through another path or a link is still refused as a self-include.
bool AdmitFile(int fd, const char *prefix, const char *path, const IncludeChain *chain, IncludeChain &link)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        KVTBaseErrLogPrint(kRefusal, "%sUnable to open file \"%s\": %s", prefix, path, strerror(errno));
        return false;
    }
    // Checked again on the opened file, which a rename cannot swap.
    if (WritableByOthers(st)) {
        LogWritableByOthers(prefix, path);
        return false;
    }
    for (const IncludeChain *c = chain; c != nullptr; c = c->outer) {
        if (c->dev == st.st_dev && c->ino == st.st_ino) {
            KVTBaseErrLogPrint(kRefusal, "%sConfiguration file %s includes itself (directly or through other files)", prefix, path);
            return false;
        }
    }
    link.dev = st.st_dev;
    link.ino = st.st_ino;
    // depth is set before the limit check, so the first file refused is the one at depth
    // kMaxIncludeDepth + 1.
    link.depth = chain != nullptr ? chain->depth + 1 : 1;
    link.outer = chain;
    if (link.depth > kMaxIncludeDepth) {
        KVTBaseErrLogPrint(kRefusal, "%sConfiguration file %s: includes nested more than %d deep", prefix, path,
                           kMaxIncludeDepth - 1);
        return false;
    }
    return true;
}

// On every failure this returns null with the file closed or never opened. prefix is filled first,
// so the caller can use it in its own messages.
FILE *OpenConfigFile(const char *from, int fromline, const char *path, const IncludeChain *chain, char *prefix,
                     IncludeChain &link)
{
    MessagePrefix(prefix, from, fromline);
    if (path == nullptr) {
        KVTBaseErrLogPrint(kRefusal, "%sUnable to open file \"%s\": %s", prefix, "(null)", strerror(EINVAL));
        return nullptr;
    }
    if (RefuseWritablePath(prefix, path)) {
        return nullptr;
    }
    // The "e" flag is the glibc extension that opens the stream close-on-exec.
    FILE *file = fopen(path, "re");
    if (file == nullptr) {
        KVTBaseErrLogPrint(kRefusal, "%sUnable to open file \"%s\": %s", prefix, path, strerror(errno));
        return nullptr;
    }
    if (!AdmitFile(fileno(file), prefix, path, chain, link)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

// This function also passes itself as the include reader, so "$INCLUDE" lines read plain files
// with link as their chain. link lives in this frame and is valid only while the nested reads run.
// The file is closed whether or not parsing succeeded; null means the file was refused, could not
// be read or did not parse.
KVT_BASE_CONF_SECTION *ReadPlainFile(const char *from, int fromline, const char *path, KVT_BASE_CONF_SECTION *parent,
                                     KVT_BASE_CONF_SECTION *fallback, const IncludeChain *chain)
{
    char prefix[kLineSize];
    IncludeChain link{};
    FILE *file = OpenConfigFile(from, fromline, path, chain, prefix, link);
    if (file == nullptr) {
        return nullptr;
    }
    FileLines lines(file);
    ReadContext ctx{path, 0, &lines, fallback, &link, ReadPlainFile};
    KVT_BASE_CONF_SECTION *top = KVTBaseConfSectionRead(ctx, nullptr, nullptr, parent, 0);
    fclose(file);
    return top;
}

} // namespace kvt::base::conf

// This is the public entry point: a top-level read with no include chain yet.
KVT_BASE_CONF_SECTION *KVTBaseConfRead(const char *from, int fromline, const char *path, KVT_BASE_CONF_SECTION *parent,
                                       KVT_BASE_CONF_SECTION *fallback) noexcept
{
    return kvt::base::conf::ReadPlainFile(from, fromline, path, parent, fallback, nullptr);
}
