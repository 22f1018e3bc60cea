// Lookups in tables of {text, number} rows ended by a row without text.
#include <strings.h>

#include "KVTBaseConfParse.h"

// Rows are scanned up to the one whose name is null, and names are compared without regard to
// case, so "YES" matches a row "yes". The first matching row wins. A null table, a null name or no
// match gives dflt.
int KVTBaseConfStr2Int(const KVT_BASE_CONF_NAME_NUMBER *table, const char *name, int dflt) noexcept
{
    if (table == nullptr || name == nullptr) {
        return dflt;
    }
    for (const KVT_BASE_CONF_NAME_NUMBER *row = table; row->name != nullptr; ++row) {
        if (strcasecmp(row->name, name) == 0) {
            return row->number;
        }
    }
    return dflt;
}

// This is the reverse lookup. The first row with that number gives its text, so when numbers
// repeat, the earlier row's name is returned.
const char *KVTBaseConfInt2Str(const KVT_BASE_CONF_NAME_NUMBER *table, int number, const char *dflt) noexcept
{
    if (table == nullptr) {
        return dflt;
    }
    for (const KVT_BASE_CONF_NAME_NUMBER *row = table; row->name != nullptr; ++row) {
        if (row->number == number) {
            return row->name;
        }
    }
    return dflt;
}
