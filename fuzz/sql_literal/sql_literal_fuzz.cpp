// The database layer's string literal escape (KVTSqlEscapeLiteral) on any
// value, database type, server answer at connect and output size. Checked, with
// the escaped value put between quotes and a statement's rest after it: the
// literal ends exactly at the closing quote as the database reads it (by the
// rules in force: doubled quotes only, or backslash escapes read character by
// character in the session's character set, so that a multibyte character
// holding a backslash or quote byte is one character) and stands for the
// value itself; the answer is the escaped length whatever the size, and the
// output never passes its size and is always terminated. A connect takes
// only a character set that servers read statements in.
//
// Input lines: the database type, the configured character set, a MySQL-family
// server's answers to the session query of a connect (its character set for
// statements, "-" when there was no connect, then its sql_mode), the output
// size, then the value (the rest).
#include <mysql.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "KVTSql.h"
#include "KVTSqlLiteral.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

namespace {

using kvt::fuzz::printable;

// What a MySQL-family server reads for the escape "\c".
std::string backslash_escape(char c) {
  switch (c) {
    case '0': return std::string(1, '\0');
    case 'n': return "\n";
    case 'r': return "\r";
    case 't': return "\t";
    case 'b': return "\b";
    case 'Z': return "\x1A";
    case '%': return "\\%";
    case '_': return "\\_";
    default: return std::string(1, c);
  }
}

// Bytes of the multibyte character at text[i] in cs; 0 for a single byte.
size_t multibyte_at(const MARIADB_CHARSET_INFO *cs, std::string_view text, size_t i) {
  if (cs == nullptr || cs->char_maxlen < 2) return 0;
  unsigned n = cs->mb_valid(text.data() + i, text.data() + text.size());
  return n > 1 ? n : 0;
}

// Reads a literal whose opening quote is just before text: answers where its
// closing quote is and puts the value it stands for into value; npos when it
// does not close. With backslashes, characters are read in cs.
size_t closing_quote(std::string_view text, bool backslashes, const MARIADB_CHARSET_INFO *cs, std::string &value) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (size_t n = backslashes ? multibyte_at(cs, text, i) : 0) {
      value.append(text.substr(i, n));
      i += n - 1;
    } else if (backslashes && text[i] == '\\') {
      if (++i == text.size()) return std::string_view::npos;
      value += backslash_escape(text[i]);
    } else if (text[i] == '\'') {
      if (i + 1 == text.size() || text[i + 1] != '\'') return i;
      value += '\'';
      ++i;
    } else {
      value += text[i];
    }
  }
  return std::string_view::npos;
}

// Whether a server reads statements in cs: only in character sets with
// single-byte characters, where a quote or backslash byte stands for itself,
// and (for the reading here) whose multibyte characters can be told apart.
bool read_by_servers(const MARIADB_CHARSET_INFO *cs) {
  return cs != nullptr && cs->char_minlen == 1 && (cs->char_maxlen == 1 || cs->mb_valid != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kvt::fuzz::TextInput in(data, size);
  KVTSqlInstance inst{};
  std::string type(in.line()), configured(in.line());
  strncpy(inst.type, type.c_str(), sizeof inst.type - 1);
  strncpy(inst.character_set, configured.c_str(), sizeof inst.character_set - 1);
  std::string server_charset(in.line()), sql_mode(in.line());
  KVTSqlLiteralRules learned{};
  if (server_charset != "-" && KVTSqlMysqlFamilyRules("fuzz", server_charset.c_str(), sql_mode.c_str(), &learned)) {
    KVT_FUZZ_CHECK(learned.dialect != KVT_SQL_LITERAL_BACKSLASHES ||
                       read_by_servers(mariadb_get_charset_by_name(learned.charset)),
                   "a connect took the character set [" + printable(learned.charset) + "]");
    KVTSqlLearnLiteralRules(&inst, learned);
  }
  size_t out_size = kvt::fuzz::number_in(in.line(), 256, 0, 8192);
  std::string value(in.rest());
  value = value.c_str();

  std::string what = "KVTSqlEscapeLiteral(" + printable(inst.type) + " " + std::to_string(inst.literal.dialect) + " " +
                     printable(inst.literal.charset) + "/" + printable(inst.character_set) + ", \"" +
                     printable(value) + "\", " + std::to_string(out_size) + ")";
  size_t length = KVTSqlEscapeLiteral(&inst, value.c_str(), nullptr, 0);
  std::unique_ptr<char[]> out(new char[out_size]);
  KVT_FUZZ_CHECK(KVTSqlEscapeLiteral(&inst, value.c_str(), out_size ? out.get() : nullptr, out_size) == length,
                 what + " answered another length");
  if (out_size > 0)
    KVT_FUZZ_CHECK(strlen(out.get()) == (length < out_size ? length : out_size - 1), what + " is not terminated in place");

  // Before a connect, a statement is written only for a configured character
  // set that a connect would take: the escape of any other is never read.
  KVTSqlLiteralRules rules = KVTSqlLiteralRulesOf(&inst);
  bool backslashes = rules.dialect == KVT_SQL_LITERAL_BACKSLASHES;
  KVTSqlLiteralRules taken{};
  if (backslashes && inst.literal.dialect == KVT_SQL_LITERAL_UNKNOWN &&
      !KVTSqlMysqlFamilyRules("fuzz", rules.charset, "", &taken))
    return 0;
  const MARIADB_CHARSET_INFO *cs = backslashes ? mariadb_get_charset_by_name(rules.charset) : nullptr;
  std::unique_ptr<char[]> whole(new char[length + 1]);
  KVTSqlEscapeLiteral(&inst, value.c_str(), whole.get(), length + 1);
  std::string statement = std::string(whole.get()) + "' or '1'='1";
  std::string read;
  size_t close = closing_quote(statement, backslashes, cs, read);
  KVT_FUZZ_CHECK(close == length && read == value,
                 what + " gave " + printable(whole.get()) + ", read as \"" + printable(read) + "\"");
  return 0;
}
