#include "template_format.h"

#include <cstring>
#include <vector>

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
  std::vector<const TemplateArg *> values;
  for (const TemplateArg &a : args) values.push_back(&a);
  size_t next = 0;
  std::string out;
  out.reserve(strlen(tmpl) + 64);
  for (const char *p = tmpl; *p; ++p) {
    if (*p != '%') {
      size_t run = strcspn(p, "%");
      out.append(p, run);
      p += run - 1;
      continue;
    }
    char conv = *++p;
    if (conv == '%') {
      out += '%';
      continue;
    }
    if ((conv != 's' && conv != 'd') || next == values.size()) return std::nullopt;
    const TemplateArg &arg = *values[next++];
    if ((conv == 'd') != arg.is_number) return std::nullopt;
    if (conv == 'd')
      out += std::to_string(arg.number);
    else
      out += style == TextStyle::kShellWord ? shell_word(arg.text) : arg.text;
  }
  if (out.size() >= max) return std::nullopt;
  return out;
}

}  // namespace kvt
