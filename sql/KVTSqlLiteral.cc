// String literals: the rules each connect learns from the database behind it,
// and the escape that writes by them. For the MySQL family the escape is the
// client library's own, in the character set the server reads statements in:
// written without it, a lead byte of GBK, Big5 or Shift-JIS before an escaping
// backslash makes one character of the two and frees the quote after it.
#include "KVTSqlLiteral.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseString.h"
#include "KVTSqlBackend.h"

#include <mysql.h>

#include <cstring>
#include <string_view>

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;

// The character set an escape falls back to before anything is known (or
// for a configured one that statements cannot be written in): no statement
// runs then, since every connect learns the real one.
constexpr const char *kUnknownCharset = "latin1";

// Collects escaped bytes: keeps what fits into out, counts them all.
class Sink {
 public:
  Sink(char *out, size_t size) : out_(out), size_(size) {}
  void Put(const char *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (length_ + 1 < size_) out_[length_] = bytes[i];
      ++length_;
    }
  }
  size_t Finish() {
    if (size_ > 0) out_[length_ < size_ ? length_ : size_ - 1] = '\0';
    return length_;
  }

 private:
  char *out_;
  size_t size_;
  size_t length_ = 0;
};

// Whether the client's escape keeps its backslashes out of the multibyte
// characters of cs: it writes one before each byte that cs says begins a
// multibyte character, so that byte and an escaping backslash after it never
// read as one character. The client's gb18030 does not say so for its lead
// bytes: "\xf8'" comes out as "\xf8\\'", which a server reads as one
// character and a closing quote.
bool BackslashesKeptApart(const MARIADB_CHARSET_INFO *cs) {
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    const char pair[2] = {static_cast<char>(lead), '\\'};
    if (cs->mb_valid(pair, pair + 2) == 2 && cs->mb_charlen(lead) < 2) return false;
  }
  return true;
}

// The client's character set of that name if statements can be written in
// it: one with single-byte characters, where a quote or backslash byte stands
// for itself, and, when it has multibyte ones, whose characters the client
// tells apart and keeps its escapes out of. ucs2, utf16 and utf32 are not (no
// server reads statements in them, and the client's escape leaves quotes in
// or fails on them), nor is the client's "filename" set (it has no character
// functions: escaping in it calls a null function), nor its gb18030 (see
// above); null for those and for unknown names.
const MARIADB_CHARSET_INFO *StatementCharset(const char *name) {
  const MARIADB_CHARSET_INFO *cs = name[0] != '\0' ? mariadb_get_charset_by_name(name) : nullptr;
  if (cs == nullptr || cs->char_minlen != 1) return nullptr;
  if (cs->char_maxlen == 1) return cs;
  return cs->mb_valid != nullptr && cs->mb_charlen != nullptr && BackslashesKeptApart(cs) ? cs : nullptr;
}

void DoubleQuotes(std::string_view value, Sink &sink) {
  for (const char &c : value) {
    if (c == '\'') sink.Put(&c, 1);
    sink.Put(&c, 1);
  }
}

// The length of the character at p: a whole multibyte character, else one byte.
size_t UnitLength(const MARIADB_CHARSET_INFO *cs, const char *p, const char *end) {
  const unsigned n = cs->char_maxlen > 1 ? cs->mb_valid(p, end) : 0;
  return n > 0 ? n : 1;
}

// The client's escape gives for a text what it gives for its characters one
// after the other, so it runs over pieces that end between characters and
// needs no more than a small buffer.
void EscapeBackslashes(const char *charset, std::string_view value, Sink &sink) {
  constexpr size_t kPiece = 256, kLongestCharacter = 4;
  const MARIADB_CHARSET_INFO *cs = StatementCharset(charset);
  if (cs == nullptr) cs = mariadb_get_charset_by_name(kUnknownCharset);
  MYSQL client{};  // the escape reads no more of it than the character set and the server status
  client.charset = cs;
  char escaped[2 * (kPiece + kLongestCharacter) + 1];
  const char *p = value.data(), *end = p + value.size();
  while (p < end) {
    const char *stop = p;
    while (stop < end && static_cast<size_t>(stop - p) < kPiece) stop += UnitLength(cs, stop, end);
    sink.Put(escaped, mysql_real_escape_string(&client, escaped, p, static_cast<unsigned long>(stop - p)));
    p = stop;
  }
}

bool HasMode(std::string_view modes, std::string_view mode) {
  while (!modes.empty()) {
    const size_t comma = modes.find(',');
    if (modes.substr(0, comma) == mode) return true;
    modes = comma == std::string_view::npos ? std::string_view{} : modes.substr(comma + 1);
  }
  return false;
}

}  // namespace

KVTSqlLiteralRules KVTSqlLiteralRulesOf(const KVTSqlInstance *inst) noexcept {
  KVTSqlLiteralRules rules{};
  rules.dialect = KVT_SQL_LITERAL_QUOTES;
  if (inst == nullptr) return rules;
  if (inst->literal.dialect != KVT_SQL_LITERAL_UNKNOWN) return inst->literal;
  const KVTSqlTypeRow *row = KVTSqlTypeLookup(inst->type);
  if (row != nullptr && row->kind == KVTSqlKind::Mysql) {
    rules.dialect = KVT_SQL_LITERAL_BACKSLASHES;
    KVTBaseStringNCpy(rules.charset, inst->character_set, static_cast<int>(sizeof rules.charset));
  }
  return rules;
}

size_t KVTSqlEscapeBy(const KVTSqlLiteralRules &rules, const char *value, char *out, size_t size) noexcept {
  Sink sink(out, size);
  const std::string_view text = value != nullptr ? value : "";
  if (rules.dialect == KVT_SQL_LITERAL_BACKSLASHES)
    EscapeBackslashes(rules.charset, text, sink);
  else
    DoubleQuotes(text, sink);
  return sink.Finish();
}

bool KVTSqlMysqlFamilyRules(const char *who, const char *charset, const char *sql_mode,
                            KVTSqlLiteralRules *rules) noexcept {
  KVTSqlLiteralRules learned{};
  if (HasMode(sql_mode != nullptr ? sql_mode : "", "NO_BACKSLASH_ESCAPES")) {
    learned.dialect = KVT_SQL_LITERAL_QUOTES;
  } else if (charset == nullptr || std::strlen(charset) >= sizeof learned.charset ||
             StatementCharset(charset) == nullptr) {
    KVTBaseErrLogPrint(kError,
                       "%s: the server reads statements in character set [%s], in which the client cannot write them: "
                       "refused",
                       who, charset != nullptr ? charset : "");
    return false;
  } else {
    learned.dialect = KVT_SQL_LITERAL_BACKSLASHES;
    KVTBaseStringNCpy(learned.charset, charset, static_cast<int>(sizeof learned.charset));
  }
  *rules = learned;
  return true;
}

void KVTSqlLearnLiteralRules(KVTSqlInstance *inst, const KVTSqlLiteralRules &rules) noexcept {
  if (inst->literal.dialect == rules.dialect && std::strcmp(inst->literal.charset, rules.charset) == 0) return;
  inst->literal = rules;
  if (rules.dialect == KVT_SQL_LITERAL_BACKSLASHES)
    KVTBaseErrLogPrint(kInfo, "sql (%s): string literals with backslash escapes in character set [%s]", inst->type,
                       rules.charset);
  else
    KVTBaseErrLogPrint(kInfo, "sql (%s): string literals with doubled quotes", inst->type);
}

extern "C" size_t KVTSqlEscapeLiteral(const KVTSqlInstance *inst, const char *value, char *out,
                                      size_t size) noexcept {
  return KVTSqlEscapeBy(KVTSqlLiteralRulesOf(inst), value, out, size);
}
