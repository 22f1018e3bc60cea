// The template filler (kvt::fill_template) on any template, values and size,
// in both text styles. Checked: a filled text is shorter than the size; a
// template without "%" is its own text; and a command of the form
// "cmd %s %d ..." filled with shell words splits, as the shell splits it,
// into "cmd" and exactly the values given, with nothing the shell would act
// on outside the quotes.
//
// Input lines: the template, the size, then one value a line (at most six):
// "#" and a decimal number for %d, any other line a text for %s. Templates
// and texts may write any byte as \xHH.
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_text.h"
#include "shell_words.h"
#include "template_format.h"

namespace {

using kvt::TemplateArg;
using kvt::TextStyle;
using kvt::fuzz::printable;

constexpr size_t kMaxValues = 6;

std::optional<std::string> fill(const char *tmpl, const std::vector<TemplateArg> &v, size_t max, TextStyle style) {
  switch (v.size()) {
    case 0: return kvt::fill_template(tmpl, {}, max, style);
    case 1: return kvt::fill_template(tmpl, {v[0]}, max, style);
    case 2: return kvt::fill_template(tmpl, {v[0], v[1]}, max, style);
    case 3: return kvt::fill_template(tmpl, {v[0], v[1], v[2]}, max, style);
    case 4: return kvt::fill_template(tmpl, {v[0], v[1], v[2], v[3]}, max, style);
    case 5: return kvt::fill_template(tmpl, {v[0], v[1], v[2], v[3], v[4]}, max, style);
    default: return kvt::fill_template(tmpl, {v[0], v[1], v[2], v[3], v[4], v[5]}, max, style);
  }
}

// The value as the shell reads it back from its placeholder.
std::string shown(const TemplateArg &value) {
  return value.is_number ? std::to_string(value.number) : std::string(value.text);
}

void check_command(const std::vector<TemplateArg> &values) {
  std::string tmpl = "cmd";
  std::vector<std::string> expected = {"cmd"};
  for (const TemplateArg &v : values) {
    tmpl += v.is_number ? " %d" : " %s";
    expected.push_back(shown(v));
  }
  auto command = fill(tmpl.c_str(), values, SIZE_MAX, TextStyle::kShellWord);
  KVT_FUZZ_CHECK(command.has_value(), "the command template " + tmpl + " was refused");
  kvt::fuzz::ShellWords split = kvt::fuzz::split_shell_words(*command);
  KVT_FUZZ_CHECK(split.safe && split.words == expected, "command " + printable(*command) + " does not split into its values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kvt::fuzz::TextInput in(data, size);
  std::string tmpl = kvt::fuzz::unescape(in.line());
  size_t max = kvt::fuzz::number_in(in.line(), 4096, 0, 1 << 20);
  // A value views its text: the texts stay here, never moved, while in use.
  std::vector<std::string> texts;
  texts.reserve(kMaxValues);
  std::vector<TemplateArg> values;
  while (!in.done() && values.size() < kMaxValues) {
    std::string_view line = in.line();
    if (!line.empty() && line[0] == '#') {
      values.emplace_back(kvt::fuzz::number_in(line.substr(1), 0, LLONG_MIN, LLONG_MAX));
    } else {
      texts.push_back(kvt::fuzz::unescape(line).c_str());
      values.emplace_back(texts.back());
    }
  }
  // The template in a buffer of its own length, so a read past its end shows.
  tmpl = tmpl.c_str();
  std::unique_ptr<char[]> exact(new char[tmpl.size() + 1]);
  tmpl.copy(exact.get(), tmpl.size());
  exact[tmpl.size()] = '\0';

  for (TextStyle style : {TextStyle::kAsIs, TextStyle::kShellWord}) {
    auto out = fill(exact.get(), values, max, style);
    if (out) KVT_FUZZ_CHECK(out->size() < max, "\"" + printable(*out) + "\" does not fit " + std::to_string(max));
    if (tmpl.find('%') == std::string::npos)
      KVT_FUZZ_CHECK(out == (tmpl.size() < max ? std::optional<std::string>(tmpl) : std::nullopt),
                     "template \"" + printable(tmpl) + "\" without placeholders changed");
  }
  check_command(values);
  return 0;
}
