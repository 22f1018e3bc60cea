// SQL-User-Name of a request and the SQL expansion.
#ifndef KVT_SET_USER_H
#define KVT_SET_USER_H

#include <cstddef>

#include "otpsql_inst.h"

namespace kvt {

inline constexpr size_t kMaxUserName = 254;

// Replaces the request's SQL-User-Name by the expansion of sql_user_name
// (none when that is empty) and copies it to out (kMaxUserName bytes).
// 0, or -1 when the expansion is empty or the pair cannot be made.
int set_user(OTPSQL_INST *inst, REQUEST *request, char *out);

// The SQL expansion: runs fmt (expanded and escaped) as a select and
// answers the length of the first column of its first row, 0 on failure.
size_t sql_xlat(OTPSQL_INST *inst, REQUEST *request, const char *fmt, char *out, size_t outlen);

}  // namespace kvt

#endif
