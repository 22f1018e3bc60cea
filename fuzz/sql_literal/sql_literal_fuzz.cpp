// The database layer's string literal escape (KVTSqlEscapeLiteral) on any
// value, database type and output size. Checked, with the escaped value put
// between quotes and a statement's rest after it: the literal ends exactly at
// the closing quote under the type's dialect (backslash escapes for the
// MySQL family, doubled quotes only for the others) and stands for the value
// itself; the answer is the escaped length whatever the size, and the output
// never passes its size and is always terminated.
//
// Input lines: the database type, the output size, then the value (the rest).
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "KVTSql.h"
#include "KVTSqlBackend.h"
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

// Reads a literal whose opening quote is just before text: answers where its
// closing quote is and puts the value it stands for into value; npos when
// it does not close.
size_t closing_quote(std::string_view text, bool backslashes, std::string &value) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (backslashes && text[i] == '\\') {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kvt::fuzz::TextInput in(data, size);
  KVTSqlInstance inst{};
  std::string type(in.line());
  strncpy(inst.type, type.c_str(), sizeof inst.type - 1);
  size_t out_size = kvt::fuzz::number_in(in.line(), 256, 0, 8192);
  std::string value(in.rest());
  value = value.c_str();

  std::string what = "KVTSqlEscapeLiteral(" + printable(inst.type) + ", \"" + printable(value) + "\", " +
                     std::to_string(out_size) + ")";
  size_t length = KVTSqlEscapeLiteral(&inst, value.c_str(), nullptr, 0);
  std::unique_ptr<char[]> out(new char[out_size]);
  KVT_FUZZ_CHECK(KVTSqlEscapeLiteral(&inst, value.c_str(), out_size ? out.get() : nullptr, out_size) == length,
                 what + " answered another length");
  if (out_size > 0)
    KVT_FUZZ_CHECK(strlen(out.get()) == (length < out_size ? length : out_size - 1), what + " is not terminated in place");

  std::unique_ptr<char[]> whole(new char[length + 1]);
  KVTSqlEscapeLiteral(&inst, value.c_str(), whole.get(), length + 1);
  const KVTSqlTypeRow *row = KVTSqlTypeLookup(inst.type);
  bool backslashes = row != nullptr && row->kind == KVTSqlKind::Mysql;
  std::string statement = std::string(whole.get()) + "' or '1'='1";
  std::string read;
  size_t close = closing_quote(statement, backslashes, read);
  KVT_FUZZ_CHECK(close == length && read == value,
                 what + " gave " + printable(whole.get()) + ", read as \"" + printable(read) + "\"");
  return 0;
}
