// Statement templates from the settings: printf-style texts whose only
// conversions are "%s". They are checked at start and filled here, never
// handed to printf, so no setting can make a fill read a missing argument.
#include <cstring>
#include <string>

#include "KVTProgram.h"

// "%%" counts as a literal; any other conversion gives -1, as does a null template. "a %s %% b"
// gives 1, "%d" gives -1.
int KVTProgramCountTextPlaceholders(const char *tmpl)
{
    if (tmpl == nullptr) {
        return -1;
    }
    int count = 0;
    for (const char *p = tmpl; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == 's') {
            ++count;
        } else if (*p != '%') {
            // A lone trailing '%' lands here because p then points at the terminator, so the loop
            // never reads past the end.
            return -1;
        }
    }
    return count;
}

int KVTProgramCheckTemplate(const char *key, const char *tmpl, int count)
{
    const int found = KVTProgramCountTextPlaceholders(tmpl);
    if (found == count) {
        return 0;
    }
    // The "%%s" in the message makes the refusal line show a literal "%s".
    return KVTProgramRefuseSetting("%s must hold exactly %d \"%%s\" and no other conversion: [%s]", key, count,
                                   tmpl != nullptr ? tmpl : "");
}

std::string KVTProgramFormat(const char *tmpl, std::initializer_list<const char *> values)
{
    // A -1 count casts to a huge size_t, so a bad template never matches and yields empty text.
    if (static_cast<size_t>(KVTProgramCountTextPlaceholders(tmpl)) != values.size()) {
        return "";
    }
    std::string text;
    const char *const *value = values.begin();
    for (const char *p = tmpl; *p != '\0'; ++p) {
        if (*p != '%') {
            text += *p;
        } else if (*++p == '%') {
            text += '%';
        } else {
            // A null value fills its slot with empty text.
            text += *value != nullptr ? *value : "";
            ++value;
        }
    }
    return text;
}

int KVTProgramFormat(char *out, int size, const char *tmpl, std::initializer_list<const char *> values)
{
    if (out == nullptr || size < 1) {
        return -1;
    }
    // Clearing out first means every failure below leaves an empty string.
    out[0] = '\0';
    if (static_cast<size_t>(KVTProgramCountTextPlaceholders(tmpl)) != values.size()) {
        return -1;
    }
    const std::string text = KVTProgramFormat(tmpl, values);
    // Room is needed for the terminator: size 5 holds at most 4 characters.
    if (text.size() >= static_cast<size_t>(size)) {
        return -1;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
