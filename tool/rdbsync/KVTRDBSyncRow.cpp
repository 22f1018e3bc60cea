// One source row's statement texts.
#include "KVTRDBSyncRow.h"

#include <algorithm>
#include <cstring>

#include "KVTBaseBase64.h"
#include "KVTBaseString.h"
#include "KVTProgramDatabase.h"

namespace {

// A base64 result that needs the whole buffer, or fails, makes the encoding fail.
constexpr size_t kEncodedSize = 256;     // the encoded password's buffer, terminator included

// With a target instance the value is escaped by the database layer, otherwise by
// KVTRDBSyncEscape; either way it is wrapped in single quotes.
std::string Quoted(const KVTSqlInstance *target, const char *value)
{
    return "'" + (target != nullptr ? KVTProgramSqlLiteral(target, value) : KVTRDBSyncEscape(value)) + "'";
}

} // namespace

// Searching resumes after the inserted text, so a replacement containing the searched text (a
// backslash to two backslashes) does not match again and loop; an empty search text returns at
// once because it would match at every position.
void replace(std::string &text, std::string_view from, std::string_view to)
{
    if (from.empty()) {
        return;
    }
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string KVTRDBSyncEscape(const char *value)
{
    // A null value escapes as an empty string.
    std::string text = value != nullptr ? value : "";
    // Backslashes first, so the backslashes put before quotes stay single.
    replace(text, "\\", "\\\\");
    replace(text, "\"", "\\\"");
    replace(text, "'", "\\'");
    return text;
}

bool KVTRDBSyncEncodePassword(const std::string &password, const char *mode, std::string *out)
{
    const char *how = mode != nullptr ? mode : "";
    // Shorter passwords are zero-padded to kRDBSyncHexaBytes and longer ones cut to it, giving two
    // hex characters per byte.
    if (strcmp(how, "hexa") == 0) {
        unsigned char bytes[kRDBSyncHexaBytes] = {};
        memcpy(bytes, password.data(), std::min(password.size(), kRDBSyncHexaBytes));
        char hex[2 * kRDBSyncHexaBytes + 1];
        KVTBaseStringHexaToStr(hex, bytes, static_cast<int>(kRDBSyncHexaBytes));
        *out = hex;
        return true;
    }
    if (strcmp(how, "base64") == 0) {
        char encoded[kEncodedSize];
        const size_t length = KVTBaseBase64Encode(password.data(), password.size(), encoded, sizeof encoded);
        if (length == 0 || length >= sizeof encoded) {
            return false;
        }
        out->assign(encoded, length);
        return true;
    }
    *out = password;
    return true;
}

RDBSyncLists KVTRDBSyncBuildLists(const RDBSyncRowInput &in)
{
    RDBSyncLists lists;
    const auto quoted = [&in](const char *value) { return Quoted(in.target, value); };
    const std::string encrypted = "aes_encrypt(" + quoted(in.password.c_str()) + ", " + quoted(in.seed.c_str()) + ")";
    // Without a password update the list still opens with an assignment (the user name set to
    // itself), so each later item can be added after ", ".
    lists.assignments =
        in.update_password ? "user_password = " + encrypted : "user_name = " + quoted(in.user_name);
    lists.columns = "user_name, user_password";
    lists.values = quoted(in.user_name) + ", " + encrypted;
    for (size_t i = 0; i < in.optional_keys.size(); ++i) {
        const char *value = i < in.optional_values.size() ? in.optional_values[i] : nullptr;
        // A missing or empty value is written as NULL; a key dept_name with value "" adds
        // "dept_name = NULL" and ", NULL".
        const std::string literal = value != nullptr && value[0] != '\0' ? quoted(value) : "NULL";
        lists.assignments += std::string(", ") + in.optional_keys[i] + " = " + literal;
        lists.columns += std::string(", ") + in.optional_keys[i];
        lists.values += ", " + literal;
    }
    // An insert sets both dates to the run's stamp; an update sets only change_date, so
    // create_date keeps its first value.
    const std::string stamp = quoted(in.stamp);
    lists.assignments += ", change_date = " + stamp;
    lists.columns += ", create_date, change_date";
    lists.values += ", " + stamp + ", " + stamp;
    return lists;
}
