// Whole-file copy and append through buffered streams, in blocks of 4,096
// bytes. A failed read, write or final flush fails the call.
#include <cstdio>
#include <sys/stat.h>

#include "KVTBaseFile.h"

namespace {

constexpr size_t kBlock = 4096;

// True when target names the file open as in: a copy would truncate its own
// source and an append would chase its own end.
bool SameFile(FILE *in, const char *target)
{
    struct stat a {};
    struct stat b {};
    return fstat(fileno(in), &a) == 0 && stat(target, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int Transfer(const char *source, const char *target, const char *targetMode)
{
    if (source == nullptr || target == nullptr) {
        return -1;
    }
    FILE *in = fopen(source, "r");
    if (in == nullptr) {
        return -1;
    }
    FILE *out = SameFile(in, target) ? nullptr : fopen(target, targetMode);
    if (out == nullptr) {
        fclose(in);
        return -1;
    }
    char block[kBlock];
    bool ok = true;
    size_t n = 0;
    while (ok && (n = fread(block, 1, sizeof block, in)) > 0) {
        ok = fwrite(block, 1, n, out) == n;
    }
    ok = ok && ferror(in) == 0;
    fclose(in);
    // Buffered bytes reach the file only here; a full disk shows now.
    const bool closed = fclose(out) == 0;
    return ok && closed ? 0 : -1;
}

} // namespace

int KVTBaseFileApnd(const char *source, const char *target) noexcept
{
    return Transfer(source, target, "a");
}

int KVTBaseFileCopy(const char *source, const char *target) noexcept
{
    return Transfer(source, target, "w");
}
