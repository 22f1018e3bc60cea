// Expansion of "${name}", "${section.name}", "${..name}" and "$ENV{NAME}"
// references while a configuration is read.
#include <cstdlib>
#include <cstring>

#include "KVTBaseConfInternal.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseString.h"

namespace {

using kvt::base::conf::kLineSize;

// Writes into a fixed buffer and remembers when something did not fit.
class Output {
public:
    explicit Output(char *out) : out_(out) {}
    void Append(const char *text, size_t len)
    {
        // Text is copied only whole: if it would pass kLineSize - 1 bytes, leaving room for the
        // terminator, none of it is written and the overflow flag is set, which the caller turns
        // into an error.
        if (len > static_cast<size_t>(kLineSize - 1 - used_)) {
            overflow_ = true;
            return;
        }
        memcpy(out_ + used_, text, len);
        used_ += static_cast<int>(len);
    }
    void Append(const char *text) { Append(text, strlen(text)); }
    bool Overflow() const { return overflow_; }
    void Finish() { out_[used_] = '\0'; }

private:
    char *out_;
    int used_ = 0;
    bool overflow_ = false;
};

KVT_BASE_CONF_SECTION *RootOf(KVT_BASE_CONF_SECTION *cs)
{
    while (cs->item.parent != nullptr) {
        cs = cs->item.parent;
    }
    return cs;
}

// The value that reference (the text between "${" and '}') names, or null
// after logging why. shownInput is the whole input as messages show it.
const char *LookUp(KVT_BASE_CONF_SECTION *cs, const char *reference, const char *shownInput)
{
    if (cs == nullptr) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "config: No such entry %s for string %s", reference,
                           shownInput);
        return nullptr;
    }
    char name[kLineSize];
    KVT_BASE_CONF_SECTION *root = RootOf(cs);
    KVT_BASE_CONF_SECTION *at = root;
    bool secondTry = false;
    const char *p = reference;
    // Example: "..port" starts at cs, the second dot moves to cs's parent, and port is looked up
    // there; at the root, further dots stay at the root.
    if (*p == '.') {
        // One dot is the current section; each further dot one section up.
        at = cs;
        for (++p; *p == '.'; ++p) {
            if (at->item.parent != nullptr) {
                at = at->item.parent;
            }
        }
    } else if (strchr(p, '.') == nullptr) {
        at = cs;
        secondTry = true;
    }
    // Each dotted part names a subsection one level down: "db.main.host" from the root finds db,
    // then main inside it, then the pair host.
    for (const char *dot = strchr(p, '.'); dot != nullptr; dot = strchr(p, '.')) {
        const size_t len = static_cast<size_t>(dot - p);
        memcpy(name, p, len);
        name[len] = '\0';
        at = KVTBaseConfSectionSubFind(at, name);
        if (at == nullptr) {
            KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "config: No such section %s in variable %s", name,
                               shownInput);
            return nullptr;
        }
        p = dot + 1;
    }
    const KVT_BASE_CONF_PAIR *pair = KVTBaseConfPairFind(at, nullptr, p);
    if (pair == nullptr && secondTry) {
        pair = KVTBaseConfPairFind(root, nullptr, p);
    }
    if (pair == nullptr) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "config: No such entry %s for string %s", p, shownInput);
        return nullptr;
    }
    return pair->value;
}

} // namespace

namespace kvt::base::conf {

int KVTBaseConfExpandVariables(const char *cf, int count, KVT_BASE_CONF_SECTION *fallback,
                               KVT_BASE_CONF_SECTION *cs, char *out, const char *in, bool maskInput)
{
    char masked[kLineSize];
    // With masking on, messages show the masked input instead of the secret's text.
    const char *shownInput = maskInput ? KVTBaseStringMask(masked, in, sizeof masked) : in;
    // References are resolved from cs, or from fallback when cs is null.
    KVT_BASE_CONF_SECTION *current = cs != nullptr ? cs : fallback;
    char reference[kLineSize];
    Output o(out);
    for (const char *p = in; *p != '\0';) {
        const bool variable = strncmp(p, "${", 2) == 0;
        // "$ENV{" is tried only when "${" did not match; any other '$' is copied as plain text.
        const bool environment = !variable && strncmp(p, "$ENV{", 5) == 0;
        if (!variable && !environment) {
            o.Append(p, 1);
            ++p;
            continue;
        }
        const char *start = p + (variable ? 2 : 5);
        const char *end = strchr(start, '}');
        // A missing '}' gives -1, and out keeps what was expanded so far, terminated.
        if (end == nullptr) {
            o.Finish();
            KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_INFO,
                               variable ? "%s[%d]: Variable expansion missing }"
                                        : "%s[%d]: Environment variable expansion missing }",
                               cf, count);
            return -1;
        }
        const size_t len = static_cast<size_t>(end - start);
        // A reference of kLineSize bytes or more cannot fit in out either, so appending it sets
        // the overflow flag and the loop stops; the check after the loop reports it.
        if (len >= sizeof reference) {
            o.Append(start, len);  // cannot fit out either
            break;
        }
        memcpy(reference, start, len);
        reference[len] = '\0';
        const char *value = nullptr;
        if (variable) {
            if ((value = LookUp(current, reference, shownInput)) == nullptr) {
                o.Finish();
                return -1;
            }
        } else {
            // An unset environment variable expands to nothing and is not an error.
            value = getenv(reference);
        }
        o.Append(value != nullptr ? value : "");
        // Scanning resumes after the '}', so values are not rescanned: a value holding "${x}" is
        // copied literally.
        p = end + 1;
    }
    o.Finish();
    if (o.Overflow()) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR, "%s[%d]: Expanded value is longer than %d characters", cf,
                           count, kLineSize - 1);
        return -1;
    }
    return 0;
}

} // namespace kvt::base::conf
