// Configuration sections of the stand-in server: a small reader for files of
// "name [name2] { key = value }" blocks, and the binding of a section to a
// settings table that the modules call.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "aaad_host.h"
#include "c_api.h"
#include "mask.h"
#include "numbers.h"

// A section node: settings keep their order and duplicates, and aaad_conf_get finds the first of a
// key. Children are owned, so freeing the root frees the whole tree.
struct conf_section {
  std::string name1;
  std::string name2;
  // Tells "name {" from a second name that is the empty string; KVTRadMlibConfFileSectionName2
  // answers NULL only in the first case.
  bool has_name2 = false;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::unique_ptr<conf_section>> children;
};

namespace {

void set_error(char *err, size_t errlen, const std::string &text) {
  // A null err or a zero errlen drops the message.
  if (err && errlen) KVTRadSlibStrLCpyFunc(err, text.c_str(), errlen);
}

// Stopping at '=', '{', '}' and '#' lets "key=value" and "name{" split without blanks.
bool is_word_char(char c) { return c && !isspace(static_cast<unsigned char>(c)) && c != '{' && c != '}' && c != '=' && c != '#'; }

// Reads one token at p: a quoted string (with \" \\ \r \n \t escapes) or a
// bare word. Answers false on an unterminated quote.
bool read_token(const char *&p, std::string &out) {
  out.clear();
  // Either quote character opens a quoted token, and only the same character closes it.
  if (*p == '"' || *p == '\'') {
    char q = *p++;
    while (*p && *p != q) {
      if (*p == '\\' && p[1]) {
        ++p;
        switch (*p) {
          case 'r': out += '\r'; break;
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          default: out += *p; break;
        }
        ++p;
      } else {
        out += *p++;
      }
    }
    // Reaching the end of the line first means the quote was never closed.
    if (*p != q) return false;
    ++p;
    return true;
  }
  while (is_word_char(*p)) out += *p++;
  return true;
}

void skip_blanks(const char *&p) {
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
}

// Every line is one of four kinds: blank or comment, "}", "key = value", or "name [name2] {". The
// stack holds the open sections, with the implicit root "main" at the bottom. Any error frees the
// partial tree through root, and lineno goes into the message.
CONF_SECTION *parse_lines(std::istream &in, const std::string &where, char *err, size_t errlen) {
  auto root = std::make_unique<conf_section>();
  root->name1 = "main";
  std::vector<conf_section *> stack{root.get()};
  std::string line;
  int lineno = 0;
  auto fail = [&](const std::string &why) -> CONF_SECTION * {
    set_error(err, errlen, where + "[" + std::to_string(lineno) + "]: " + why);
    return nullptr;
  };
  while (std::getline(in, line)) {
    ++lineno;
    const char *p = line.c_str();
    skip_blanks(p);
    if (!*p || *p == '#') continue;
    if (*p == '}') {
      if (stack.size() == 1) return fail("unexpected \"}\"");
      stack.pop_back();
      ++p;
      skip_blanks(p);
      // A closing brace must stand alone on its line, apart from a trailing comment.
      if (*p && *p != '#') return fail("text after \"}\"");
      continue;
    }
    std::string first, second;
    if (!read_token(p, first) || first.empty()) return fail("expected a name");
    skip_blanks(p);
    if (*p == '=') {
      ++p;
      skip_blanks(p);
      // "key =" with nothing after it stores an empty value.
      if (!read_token(p, second)) return fail("unterminated quoted value");
      skip_blanks(p);
      if (*p && *p != '#') return fail("text after the value of " + first);
      stack.back()->pairs.emplace_back(first, second);
      continue;
    }
    auto child = std::make_unique<conf_section>();
    child->name1 = first;
    if (*p != '{') {
      // For example, "radius otp {" makes a child with name1 "radius" and name2 "otp".
      if (!read_token(p, second) || second.empty()) return fail("expected \"=\" or \"{\" after " + first);
      child->name2 = second;
      child->has_name2 = true;
      skip_blanks(p);
    }
    if (*p != '{') return fail("expected \"{\" after " + first);
    ++p;
    skip_blanks(p);
    if (*p && *p != '#') return fail("text after \"{\"");
    conf_section *raw = child.get();
    // The raw pointer stays valid after the move because the child now lives in its parent's
    // children.
    stack.back()->children.push_back(std::move(child));
    stack.push_back(raw);
  }
  // An open section left at the end of the input is an error; the partial tree is freed with root.
  if (stack.size() != 1) return fail("missing \"}\" at the end");
  return root.release();
}

}  // namespace

bool aaad::parse_int(const char *text, int &out) {
  if (!text || !*text) return false;
  errno = 0;
  char *end = nullptr;
  // Base 0 accepts "0x10" as 16 and "010" as 8. The range check matters where long is wider than
  // int, and *end rejects trailing text such as "12a".
  long v = strtol(text, &end, 0);
  if (errno || *end || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

namespace {

bool parse_bool(const char *text, int &out) {
  static const std::pair<const char *, int> words[] = {{"yes", 1}, {"on", 1}, {"true", 1}, {"1", 1},
                                                       {"no", 0},  {"off", 0}, {"false", 0}, {"0", 0}};
  for (const auto &[word, value] : words)
    if (strcasecmp(text, word) == 0) {
      out = value;
      return true;
    }
  return false;
}

}  // namespace

extern "C" {

CONF_SECTION *aaad_conf_read(const char *path, char *err, size_t errlen) {
  std::ifstream in(path);
  if (!in) {
    set_error(err, errlen, std::string(path) + ": " + strerror(errno));
    return nullptr;
  }
  return parse_lines(in, path, err, errlen);
}

CONF_SECTION *aaad_conf_parse(const char *text, char *err, size_t errlen) {
  // A NULL text parses as empty and yields a bare root named "main".
  std::istringstream in(text ? text : "");
  return parse_lines(in, "(text)", err, errlen);
}

CONF_SECTION *aaad_conf_section_new(const char *name1, const char *name2) {
  auto *cs = new conf_section;
  cs->name1 = name1 ? name1 : "";
  if (name2) {
    cs->name2 = name2;
    cs->has_name2 = true;
  }
  return cs;
}

void aaad_conf_set(CONF_SECTION *cs, const char *key, const char *value) {
  // The new pair is appended, not replaced, so an earlier pair of the same key still wins. cs must
  // not be NULL.
  cs->pairs.emplace_back(key, value ? value : "");
}

void aaad_conf_add_section(CONF_SECTION *cs, CONF_SECTION *child) { cs->children.emplace_back(child); }

CONF_SECTION *aaad_conf_subsection(const CONF_SECTION *cs, const char *name1, const char *name2) {
  if (!cs) return nullptr;
  for (const auto &c : cs->children)
    if (c->name1 == name1 && (!name2 || (c->has_name2 && c->name2 == name2))) return c.get();
  return nullptr;
}

CONF_SECTION *aaad_conf_next_subsection(const CONF_SECTION *cs, const CONF_SECTION *prev) {
  if (!cs) return nullptr;
  bool take = prev == nullptr;
  for (const auto &c : cs->children) {
    // prev must be a child of cs; otherwise nothing is returned.
    if (take) return c.get();
    if (c.get() == prev) take = true;
  }
  return nullptr;
}

const char *aaad_conf_get(const CONF_SECTION *cs, const char *key) {
  if (!cs) return nullptr;
  for (const auto &[k, v] : cs->pairs)
    if (k == key) return v.c_str();
  return nullptr;
}

const char *aaad_conf_pair_at(const CONF_SECTION *cs, size_t index, const char **value) {
  if (!cs || index >= cs->pairs.size()) return nullptr;
  if (value) *value = cs->pairs[index].second.c_str();
  return cs->pairs[index].first.c_str();
}

void aaad_conf_free(CONF_SECTION *cs) { delete cs; }

const char *KVTRadMlibConfFileSectionName1(const CONF_SECTION *cs) { return cs ? cs->name1.c_str() : nullptr; }

const char *KVTRadMlibConfFileSectionName2(const CONF_SECTION *cs) {
  return cs && cs->has_name2 ? cs->name2.c_str() : nullptr;
}

}  // extern "C"

namespace {

// Rows are read in table order until a row with no name. A missing key falls back to the row's
// default; with no default, integers and booleans become 0 and strings NULL. The first bad value
// returns -1, leaving earlier rows already written. A NULL cs gives "(none)" in messages and
// defaults for every row.
int section_parse(CONF_SECTION *cs, void *base, const CONF_PARSER *table) {
  const char *section = cs ? cs->name1.c_str() : "(none)";
  for (const CONF_PARSER *row = table; row->name; ++row) {
    const char *value = aaad_conf_get(cs, row->name);
    if (!value) value = row->dflt;
    // A row with its own data address ignores base; otherwise the field sits at base plus offset.
    void *target = row->data ? row->data : static_cast<char *>(base) + row->offset;
    switch (row->type) {
      case PW_TYPE_CONF_INTEGER: {
        int v = 0;
        if (value && !aaad::parse_int(value, v)) {
          KVTRadMlibLogLevelLogPrint(L_ERR, "%s: \"%s\" is not an integer for %s", section, value, row->name);
          return -1;
        }
        *static_cast<int *>(target) = v;
        if (debug_flag) KVTRadMlibLogDebugLogPrint(" %s: %s = %d", section, row->name, v);
        break;
      }
      case PW_TYPE_BOOLEAN: {
        int v = 0;
        if (value && !parse_bool(value, v)) {
          KVTRadMlibLogLevelLogPrint(L_ERR, "%s: \"%s\" is not yes or no for %s", section, value, row->name);
          return -1;
        }
        *static_cast<int *>(target) = v;
        if (debug_flag) KVTRadMlibLogDebugLogPrint(" %s: %s = %s", section, row->name, v ? "yes" : "no");
        break;
      }
      case PW_TYPE_STRING_PTR: {
        char **field = static_cast<char **>(target);
        // The old string is freed first so that parsing into the same struct twice does not leak.
        // The field must therefore start as NULL or as memory from malloc.
        free(*field);
        *field = nullptr;
        if (value && !(*field = strdup(value))) {
          KVTRadMlibLogLevelLogPrint(L_ERR, "%s: out of memory for %s", section, row->name);
          return -1;
        }
        if (debug_flag)
          KVTRadMlibLogDebugLogPrint(" %s: %s = \"%s\"", section, row->name,
                                     value ? aaad::mask_if_secret(row->name, value).c_str() : "(null)");
        break;
      }
      default:
        KVTRadMlibLogLevelLogPrint(L_ERR, "%s: unknown settings type %d for %s", section, row->type, row->name);
        return -1;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

int KVTRadMlibConfFileSectionParse(CONF_SECTION *cs, void *base, const CONF_PARSER *table) {
  // Anything thrown while parsing, such as an allocation failure, comes back as -1 instead of
  // crossing into C.
  return aaad::c_call(-1, [&] { return section_parse(cs, base, table); });
}

}  // extern "C"
