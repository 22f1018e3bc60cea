// String literals as the database behind an instance reads them: the rules a
// connect learns, and the escape that writes by them. Internal to the
// database layer; KVTSqlEscapeLiteral is the exported face.
#ifndef KVT_SQL_LITERAL_H
#define KVT_SQL_LITERAL_H

#include "KVTSql.h"

#include <cstddef>

// What a MySQL-family session is asked at every connect: the character set
// the server reads statements in, and whether a backslash escapes.
inline constexpr const char *kKVTSqlMysqlFamilySessionQuery = "SELECT @@character_set_client, @@sql_mode";

// The rules in force for inst: what its connects learned; before any connect,
// what its type says (backslash escapes in the configured character set for
// the MySQL family, doubled quotes for the others).
KVTSqlLiteralRules KVTSqlLiteralRulesOf(const KVTSqlInstance *inst) noexcept;

// Writes value escaped by rules into out: at most size - 1 bytes, terminated
// when size > 0. Returns the length of the whole escaped text.
size_t KVTSqlEscapeBy(const KVTSqlLiteralRules &rules, const char *value, char *out, size_t size) noexcept;

// The rules of a MySQL-family session from its answers to
// kKVTSqlMysqlFamilySessionQuery. Returns false, logging why at error level
// under who, when the client library does not know the character set (its
// escape could not tell the characters apart), it has no single-byte
// characters (ucs2, utf16, utf32), or the client cannot tell its multibyte
// characters apart (filename) or keep its escapes out of them (gb18030);
// *rules is then unchanged.
bool KVTSqlMysqlFamilyRules(const char *who, const char *charset, const char *sql_mode,
                            KVTSqlLiteralRules *rules) noexcept;

// Keeps rules as what inst's connects learned; logs them at info level when
// they differ from what was kept.
void KVTSqlLearnLiteralRules(KVTSqlInstance *inst, const KVTSqlLiteralRules &rules) noexcept;

#endif
