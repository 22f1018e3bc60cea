// How one source row becomes the texts of the target statements: escaping,
// password encoding and the assignment, column and value lists.
#ifndef KVT_RDBSYNC_ROW_H
#define KVT_RDBSYNC_ROW_H

#include <string>
#include <string_view>
#include <vector>

#include "KVTSql.h"

// Replaces, from left to right, every occurrence of from in text by to; the
// search goes on behind the inserted text, which is never searched again.
void replace(std::string &text, std::string_view from, std::string_view to);

// value with a backslash before every backslash, double quote and single
// quote (the inside of a MySQL string literal). A null value gives "".
// Lists built for a target connection use its own escape instead.
std::string KVTRDBSyncEscape(const char *value);

// Longest password that "hexa" keeps whole.
constexpr size_t kRDBSyncHexaBytes = 16;

// The password as stored: the source's own password encoded by mode ("hexa":
// its first 16 bytes, zero-padded, as 32 lower-case hexadecimal digits;
// "base64": Base64 in at most 255 characters; anything else: unchanged).
// It is escaped only where it is placed into a statement. Returns false, out
// unchanged, when the Base64 text does not fit.
bool KVTRDBSyncEncodePassword(const std::string &password, const char *mode, std::string *out);

// The three lists of one row's statements.
struct RDBSyncLists {
    std::string assignments;  // update: "user_password = aes_encrypt(...), dept_name = '...', change_date = '...'"
    std::string columns;      // insert: "user_name, user_password, dept_name, create_date, change_date"
    std::string values;       // insert: "'name', aes_encrypt(...), '...', 'stamp', 'stamp'"
};

// What goes into one row's lists. Every value is escaped where it is placed;
// password and seed may be masks for a log line.
struct RDBSyncRowInput {
    const char *user_name;
    std::string password;                      // as stored: encoded, not escaped
    std::string seed;                          // as read from the target
    const char *stamp;                         // the run's time stamp
    bool update_password;                      // pw_update_flag
    std::vector<const char *> optional_keys;   // configured optional keys, in table order
    std::vector<const char *> optional_values; // their column values (null for NULL)
    const KVTSqlInstance *target = nullptr;    // literals as it reads them (none: KVTRDBSyncEscape)
};

RDBSyncLists KVTRDBSyncBuildLists(const RDBSyncRowInput &in);

#endif
