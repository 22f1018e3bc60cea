/*
 * Splits a declared column type into an upper-case word and up to two parenthesised numbers,
 * skipping blanks between the parts.
 */
#include "kvt_sqlite_core.h"

#include <cctype>
#include <cstdlib>

namespace kvt_sqlite_core {

namespace {

// Reads a decimal number at p (after blanks); -1 when there is none.
int NumberAt(const char *&p) {
  while (*p == ' ') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  char *end = nullptr;
  const long value = std::strtol(p, &end, 10);
  p = end;
  // A number too large for an int is capped: "CHAR(99999999999)" gives 2147483647 instead of a
  // wrapped value.
  return value > 0x7fffffff ? 0x7fffffff : static_cast<int>(value);
}

}  // namespace

DeclType ParseDeclType(const char *declared) {
  DeclType type;
  if (declared == nullptr) return type;
  const char *p = declared;
  while (*p == ' ') ++p;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
    type.word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
  while (*p == ' ') ++p;
  // Anything after the word other than "(" ends the parse: "TEXT NOT NULL" gives word TEXT with
  // both numbers -1.
  if (*p != '(') return type;
  ++p;
  type.first = NumberAt(p);
  while (*p == ' ') ++p;
  if (*p == ',') {
    ++p;
    type.second = NumberAt(p);
  }
  return type;
}

}  // namespace kvt_sqlite_core
