/*
 * Configuration: lookups in small tables of {text, number} rows. The reader of
 * configuration files and its tree are declared beside them here.
 */
#ifndef KVT_BASE_CONF_PARSE_H
#define KVT_BASE_CONF_PARSE_H

#include "KVTBaseExport.h"

/* One row of a name table; a table ends with a row whose name is null. */
typedef struct KVTBaseConfNameNumber {
    const char *name;
    int number;
} KVT_BASE_CONF_NAME_NUMBER;

KVT_BASE_BEGIN_DECLS

/* Number of the first row whose name equals name ignoring case. Returns dflt
 * when no row matches or table or name is null. */
KVT_BASE_API int KVTBaseConfStr2Int(const KVT_BASE_CONF_NAME_NUMBER *table, const char *name,
                                    int dflt) KVT_BASE_NOEXCEPT;

/* Name of the first row with that number. Returns dflt when no row has it or
 * table is null. */
KVT_BASE_API const char *KVTBaseConfInt2Str(const KVT_BASE_CONF_NAME_NUMBER *table, int number,
                                            const char *dflt) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
