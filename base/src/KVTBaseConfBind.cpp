// Binding a configuration section to a settings table: each row takes the
// value of the pair of its name, or its default, converted by its type.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "KVTBaseConfInternal.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseIpAddr.h"
#include "KVTBaseMemory.h"
#include "KVTBaseString.h"

namespace {

using kvt::base::conf::kLineSize;
using kvt::base::conf::Shown;

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;

// One row being bound.
struct Binding {
    // The tree's top section, used for expanding defaults and for parsing subsections.
    KVT_BASE_CONF_SECTION *top;
    KVT_BASE_CONF_SECTION *cs;
    // The structure that row offsets are relative to; null for tables whose rows carry absolute
    // targets.
    void *base;
    const KVT_BASE_CONF_PARSER *row;
    // Where the converted value goes: row->data, else base plus row->offset.
    void *target;
    const char *value;  // the pair's value, else the default; null when neither
    bool fromDefault;
};

// The value as log lines show it: masked for a secret key.
class ShownValue {
public:
    // Shown masks the value when the row's name is a secret key, writing into buf_; a null result
    // prints as "(null)".
    ShownValue(const Binding &b, const char *value) : text_(Shown(b.row->name, value, buf_, sizeof buf_)) {}
    const char *Text() const { return text_ != nullptr ? text_ : "(null)"; }

private:
    char buf_[kLineSize];
    const char *text_;
};

// Accepted boolean words, ending at the null row; BindBoolean treats the -1 it passes as fallback
// as a bad value.
const KVT_BASE_CONF_NAME_NUMBER kBooleans[] = {{"yes", 1}, {"on", 1}, {"no", 0}, {"off", 0}, {nullptr, 0}};

int BindString(const Binding &b)
{
    char **target = static_cast<char **>(b.target);
    // The old text is released first, so binding again replaces it; on any failure below, the
    // target stays null.
    KVTBaseMemoryFree(*target);
    *target = nullptr;
    const char *value = b.value;
    char expanded[kLineSize];
    // Only defaults are expanded here, with "?" and the section's line number naming the place in
    // messages; a pair's value is copied as it stands.
    if (value != nullptr && b.fromDefault) {
        if (kvt::base::conf::KVTBaseConfExpandVariables("?", b.cs->item.lineno, b.top, b.cs, expanded, value,
                                                        kvt::base::conf::IsSecretKey(b.row->name)) < 0) {
            return -1;
        }
        value = expanded;
    }
    KVTBaseErrLogPrint(kDebug, " %s: %s = \"%s\"", b.cs->name1, b.row->name, ShownValue(b, value).Text());
    // A null value leaves the target null; a failed copy gives -1.
    if (value != nullptr && (*target = KVTBaseStringSafeDup(value)) == nullptr) {
        return -1;
    }
    return 0;
}

int BindBoolean(const Binding &b)
{
    int *target = static_cast<int *>(b.target);
    *target = KVTBaseConfStr2Int(kBooleans, b.value, -1);
    const ShownValue shown(b, b.value);
    if (*target < 0) {
        KVTBaseErrLogPrint(kError, "Bad value \"%s\" for boolean variable  \"%s \"", shown.Text(), b.row->name);
        return -1;
    }
    KVTBaseErrLogPrint(kDebug, " %s: %s = %s", b.cs->name1, b.row->name, shown.Text());
    return 0;
}

// A missing subsection is not an error and leaves its table unbound; otherwise the child is parsed
// with the same top and base, and the row's target serves as the child's table.
int BindSubsection(const Binding &b)
{
    KVT_BASE_CONF_SECTION *child = KVTBaseConfSectionSubFind(b.cs, b.row->name);
    if (child == nullptr) {
        return 0;
    }
    return KVTBaseConfSectionParse(b.top, child, b.base, static_cast<const KVT_BASE_CONF_PARSER *>(b.target));
}

// strtol with base 0 over the whole text, cut to 32 bits: a text with
// anything after the number, or a number that 32 bits cannot hold, is none.
bool ParseInteger(const char *text, int *number)
{
    char *end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 0);
    // Base 0 reads "010" as 8 and "0x1F" as 31. Where long is 64 bits, "4294967295" passes and
    // binds as -1 after the cast through uint32_t, while "12abc", "" and "5000000000" are refused.
    if (end == text || *end != '\0' || errno == ERANGE || value < INT_MIN || value > static_cast<long>(UINT32_MAX)) {
        return false;
    }
    *number = static_cast<int>(static_cast<uint32_t>(value));
    return true;
}

int BindInteger(const Binding &b)
{
    int number = 0;
    if (!ParseInteger(b.value, &number)) {
        KVTBaseErrLogPrint(kError, "Bad value \"%s\" for integer variable \"%s\"", ShownValue(b, b.value).Text(),
                           b.row->name);
        return -1;
    }
    *static_cast<int *>(b.target) = number;
    // 16 bytes hold any int in decimal: "-2147483648" is 11 characters plus the terminator.
    char text[16];
    snprintf(text, sizeof text, "%d", number);
    KVTBaseErrLogPrint(kDebug, " %s: %s = %s", b.cs->name1, b.row->name, ShownValue(b, text).Text());
    return 0;
}

int BindAddress(const Binding &b)
{
    uint32_t *target = static_cast<uint32_t *>(b.target);
    // "*" binds address 0 without a lookup.
    if (strcmp(b.value, "*") == 0) {
        *target = 0;
        return 0;
    }
    const uint32_t address = KVTBaseIpAddrGetAddr(b.value);
    if (address == UINT32_MAX) {
        KVTBaseErrLogPrint(kError, "Can't find IP address for host %s", b.value);
        KVTBaseErrLogPrint(kError, "Bad value \"%s\" for address variable \"%s\"", b.value, b.row->name);
        return -1;
    }
    // 16 bytes fit the longest dotted quad, 15 characters plus the terminator.
    char dotted[16];
    KVTBaseErrLogPrint(kDebug, " %s: %s = %s IP address [%s]", b.cs->name1, b.row->name, b.value,
                       KVTBaseIpAddrNtoA(dotted, address));
    *target = address;
    return 0;
}

// Booleans, integers and addresses without pair or default hold 0.
int BindNothing(const Binding &b)
{
    KVTBaseErrLogPrint(kDebug, " %s: %s = (null)", b.cs->name1, b.row->name);
    // Address targets are uint32_t and the others int, so each is cleared at its own width.
    if (b.row->type == KVT_BASE_CONF_TYPE_IPADDR) {
        *static_cast<uint32_t *>(b.target) = 0;
    } else {
        *static_cast<int *>(b.target) = 0;
    }
    return 0;
}

struct TypeRow {
    int type;
    int (*bind)(const Binding &);
    bool needsValue;  // without a value the row is bound by BindNothing
};

// A type not listed here is refused by BindRow. Strings and subsections do not need a value: a
// string without one becomes null, and a subsection is looked up by its name.
constexpr TypeRow kTypes[] = {
    {KVT_BASE_CONF_TYPE_STRING, BindString, false},
    {KVT_BASE_CONF_TYPE_BOOLEAN, BindBoolean, true},
    {KVT_BASE_CONF_TYPE_SUBSECTION, BindSubsection, false},
    {KVT_BASE_CONF_TYPE_INTEGER, BindInteger, true},
    {KVT_BASE_CONF_TYPE_IPADDR, BindAddress, true},
};

const TypeRow *TypeOf(int type)
{
    for (const TypeRow &t : kTypes) {
        if (t.type == type) {
            return &t;
        }
    }
    return nullptr;
}

// Releases the texts that the table's absolute-target string rows hold.
void KVTBaseConfSectionParseFree(const KVT_BASE_CONF_PARSER *table)
{
    // Only rows with their own data pointer are released, and every such row in the table is,
    // including rows not yet bound, so each must hold null or an owned text; texts inside base are
    // left to the caller.
    for (const KVT_BASE_CONF_PARSER *row = table; row->name != nullptr; ++row) {
        if (row->type == KVT_BASE_CONF_TYPE_STRING && row->data != nullptr) {
            char **target = static_cast<char **>(row->data);
            KVTBaseMemoryFree(*target);
            *target = nullptr;
        }
    }
}

int BindRow(KVT_BASE_CONF_SECTION *top, KVT_BASE_CONF_SECTION *cs, void *base, const KVT_BASE_CONF_PARSER *row)
{
    const TypeRow *type = TypeOf(row->type);
    if (type == nullptr) {
        KVTBaseErrLogPrint(kError, "type %d not supported yet", row->type);
        return -1;
    }
    // row->data wins over base + offset; with neither there is nowhere to write.
    void *target = row->data != nullptr ? row->data
                   : base != nullptr    ? static_cast<char *>(base) + row->offset
                                        : nullptr;
    if (target == nullptr) {
        KVTBaseErrLogPrint(kError, "KVTBaseConfSectionParse(): no target for variable \"%s\"", row->name);
        return -1;
    }
    const KVT_BASE_CONF_PAIR *pair = KVTBaseConfPairFind(cs, nullptr, row->name);
    // The pair's value wins over the row's default; fromDefault records that the default was used,
    // and only BindString acts on it.
    const Binding b{top, cs, base, row, target, pair != nullptr ? pair->value : row->dflt, pair == nullptr};
    // A boolean, integer or address with neither pair nor default is set to 0 instead of being
    // converted.
    if (b.value == nullptr && type->needsValue) {
        return BindNothing(b);
    }
    return type->bind(b);
}

} // namespace

int KVTBaseConfSectionParse(KVT_BASE_CONF_SECTION *top, KVT_BASE_CONF_SECTION *cs, void *base,
                            const KVT_BASE_CONF_PARSER *table) noexcept
{
    if (cs == nullptr) {
        cs = top;
    }
    if (cs == nullptr || table == nullptr) {
        KVTBaseErrLogPrint(kError, "KVTBaseConfSectionParse(): no %s to bind", cs == nullptr ? "section" : "table");
        return -1;
    }
    // Rows are bound in table order up to the row with a null name; the first failure stops the
    // loop, and the rows bound before it keep their new values.
    for (const KVT_BASE_CONF_PARSER *row = table; row->name != nullptr; ++row) {
        if (BindRow(top, cs, base, row) < 0) {
            // Without a base, the texts held through absolute targets are released; with a base,
            // whatever was written into it stays with the caller.
            if (base == nullptr) {
                KVTBaseConfSectionParseFree(table);
            }
            return -1;
        }
    }
    // The section records its base and table only after every row has bound.
    cs->base = base;
    cs->variables = table;
    return 0;
}
