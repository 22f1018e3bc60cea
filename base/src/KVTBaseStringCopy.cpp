// Bounded copies, duplication and small text builders.
#include <cstdlib>
#include <cstring>

#include "KVTBaseErrLog.h"
#include "KVTBaseString.h"

char *KVTBaseStringNCpy(char *dst, const char *src, int size) noexcept
{
    if (dst == nullptr || size < 1) {
        return dst;
    }
    // Copies at most size - 1 bytes and always terminates; a null src gives an empty dst.
    const size_t len = src != nullptr ? strnlen(src, static_cast<size_t>(size - 1)) : 0;
    memcpy(dst, src != nullptr ? src : "", len);
    dst[len] = '\0';
    return dst;
}

char *KVTBaseStringSafeCopy(char *dst, const char *src, int size, int max) noexcept
{
    // A text starting with a space leaves dst empty and returns dst; a null src returns null, as
    // an empty src does below.
    if (size <= 1 || max <= 0 || src == nullptr || src[0] == ' ') {
        if (size >= 1) {
            dst[0] = '\0';
        }
        return src == nullptr ? nullptr : dst;
    }
    if (src[0] == '\0') {
        dst[0] = '\0';
        return nullptr;
    }
    int i = 0;
    // Copies up to the first space or terminator, or max or size - 1 bytes, e.g. "ab cd" gives
    // "ab" and returns dst + 2, the terminator's address.
    while (i < max && i < size - 1 && src[i] != '\0' && src[i] != ' ') {
        dst[i] = src[i];
        ++i;
    }
    dst[i] = '\0';
    return dst + i;
}

char *KVTBaseStringSafeDup(const char *text) noexcept
{
    if (text == nullptr) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s: %s\n", "KVTBaseStringSafeDup", "null string pointer");
        return nullptr;
    }
    // The copy comes from strdup, so the caller frees it.
    char *copy = strdup(text);
    if (copy == nullptr) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s: %s\n", "KVTBaseStringSafeDup",
                           "could not allocate string");
    }
    return copy;
}

int KVTBaseStringSetStr(char *out, const char *text, int n, int ch, const char *replacement) noexcept
{
    const char *with = replacement != nullptr ? replacement : "";
    const size_t withLen = strlen(with);
    size_t len = 0;
    // out must have room for every replacement; a null replacement drops each ch byte, and the
    // returned count excludes the terminator.
    for (int i = 0; i < n; ++i) {
        if (text[i] == static_cast<char>(ch)) {
            memcpy(out + len, with, withLen);
            len += withLen;
        } else {
            out[len++] = text[i];
        }
    }
    out[len] = '\0';
    return static_cast<int>(len);
}

int KVTBaseStringStrToSqlType(char *out, const char *text, int n) noexcept
{
    // Each single quote becomes backslash-quote, e.g. it's gives it\'s with length 5.
    return KVTBaseStringSetStr(out, text, n, '\'', "\\'");
}

int KVTBaseStringMatchStr(const char *list, const char *word) noexcept
{
    if (list == nullptr || word == nullptr) {
        return 0;
    }
    const size_t len = strlen(word);
    for (const char *item = list; item != nullptr; item = strchr(item, ',')) {
        if (*item == ',') {
            ++item;
        }
        // Compares word with the start of each comma-separated item, so "ab" also matches the item
        // "abc".
        if (strncmp(item, word, len) == 0) {
            return 1;
        }
    }
    return 0;
}
