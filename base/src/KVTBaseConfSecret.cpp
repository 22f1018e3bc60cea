// Which settings hold secrets, and how their values appear in log lines.
#include <cstring>

#include "KVTBaseConfInternal.h"
#include "KVTBaseString.h"

namespace kvt::base::conf {

namespace {

// A key whose name holds one of these words, in any case, holds a secret.
constexpr const char *kSecretWords[] = {"password", "passwd", "secret", "seed"};

} // namespace

bool IsSecretKey(const char *key)
{
    if (key == nullptr) {
        return false;
    }
    for (const char *word : kSecretWords) {
        if (strcasestr(key, word) != nullptr) {
            return true;
        }
    }
    return false;
}

const char *Shown(const char *key, const char *value, char *buf, int size)
{
    if (value == nullptr || !IsSecretKey(key)) {
        return value;
    }
    return KVTBaseStringMask(buf, value, size);
}

} // namespace kvt::base::conf
