// Small text services: a MAC address without separators, and the match of a
// certificate's distinguished name against a text.
#include <cstring>
#include <strings.h>

#include "KVTBaseMisc.h"
#include "KVTBaseStringChars.h"

namespace {

constexpr int kMacDigits = 12;
constexpr size_t kMaxComponentValue = 127;

bool IsMacSeparator(char c)
{
    return c == '-' || c == '.' || c == ':' || c == ' ';
}

// True when value occurs in text, ignoring case. An empty value occurs at
// the first position of any non-empty text.
bool OccursIn(const char *value, size_t valueLen, const char *text)
{
    for (const char *at = text; *at != '\0'; ++at) {
        if (strncasecmp(at, value, valueLen) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

void KVTBaseMiscCleanMacAddr(char *out, const char *in, int length) noexcept
{
    if (out == nullptr || in == nullptr) {
        return;
    }
    int written = 0;
    for (int i = 0; i < length && written < kMacDigits; ++i) {
        if (!IsMacSeparator(in[i])) {
            out[written++] = kvt::base::chars::Lower(in[i]);
        }
    }
    out[written] = '\0';
}

int KVTBaseMiscCheckCertIssuer(const char *name, const char *text) noexcept
{
    if (name == nullptr || text == nullptr || name[0] == '\0' || text[0] == '\0') {
        return -1;
    }
    // Each component is "key=value"; the value runs from its first '=' to the
    // next '/' or the end, later '=' characters left out. The first byte
    // (normally '/') opens the name and is not examined.
    char value[kMaxComponentValue + 1];
    size_t len = 0;
    bool collecting = false;
    for (const char *at = name + 1;; ++at) {
        const char c = *at;
        if (c == '/' || c == '\0') {
            if (!OccursIn(value, len, text)) {
                return -1;
            }
            len = 0;
            collecting = false;
            if (c == '\0') {
                return 0;
            }
        } else if (c == '=') {
            collecting = true;
        } else if (collecting) {
            if (len == kMaxComponentValue) {
                return -1;  // never match on a cut value
            }
            value[len++] = c;
        }
    }
}
