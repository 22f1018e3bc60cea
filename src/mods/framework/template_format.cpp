#include "template_format.h"

#include <cstdlib>
#include <cstring>
#include <charconv>

namespace kvt {

std::string shell_word(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::string> fill_template(const char *tmpl, std::initializer_list<TemplateArg> args, size_t max,
                                         TextStyle style) {
  if (!tmpl) return std::nullopt;
  const TemplateArg *values = args.begin();
  size_t next = 0;
  enum { kUnknown, kInOrder, kNumbered } numbering = kUnknown;
  std::string out;
  out.reserve(strlen(tmpl) + 64);
  for (const char *p = tmpl; *p; ++p) {
    if (*p != '%') {
      size_t run = strcspn(p, "%");
      out.append(p, run);
      p += run - 1;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    // "%N$s" names its value by number (from 1), so one value may be placed
    // twice; a template numbers all of its placeholders or none.
    size_t index = next, digits = strspn(p + 1, "0123456789");
    bool numbered = digits > 0 && p[1 + digits] == '$';
    if (numbering == kUnknown) numbering = numbered ? kNumbered : kInOrder;
    if (numbered != (numbering == kNumbered)) return std::nullopt;
    if (numbered) {
      if (digits > 3 || p[1] == '0') return std::nullopt;
      index = strtoul(p + 1, nullptr, 10) - 1;
      p += digits + 1;
    } else {
      ++next;
    }
    char conv = *++p;
    if ((conv != 's' && conv != 'd') || index >= args.size()) return std::nullopt;
    const TemplateArg &arg = values[index];
    if ((conv == 'd') != arg.is_number) return std::nullopt;
    if (conv == 'd') {
      char number[24];
      auto [end, error] = std::to_chars(number, number + sizeof number, arg.number);
      out.append(number, end);
    } else
      out += style == TextStyle::kShellWord ? shell_word(arg.text) : arg.text;
  }
  if (out.size() >= max) return std::nullopt;
  return out;
}

}  // namespace kvt
