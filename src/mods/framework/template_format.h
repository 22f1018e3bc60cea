// Filling printf-style templates taken from settings (statements, texts,
// commands) without handing the template to printf: only %s, %d, their
// numbered forms %N$s and %N$d, and %% are understood, each placeholder must
// have a value of its kind, and the result must fit. A template that breaks
// a rule gives no text at all.
#ifndef KVT_TEMPLATE_FORMAT_H
#define KVT_TEMPLATE_FORMAT_H

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

// One value for a placeholder: a text for %s, a number for %d. A text is
// viewed, not copied: the values live as long as the call they are given to.
struct TemplateArg {
  TemplateArg(const char *text) : text(text ? text : ""), is_number(false) {}
  TemplateArg(const std::string &text) : text(text), is_number(false) {}
  explicit TemplateArg(std::string_view text) : text(text), is_number(false) {}
  TemplateArg(long long number) : number(number), is_number(true) {}
  TemplateArg(int number) : number(number), is_number(true) {}

  std::string_view text;
  long long number = 0;
  bool is_number;
};

// How each text value is written: as it is, or as one single-quoted shell word.
enum class TextStyle { kAsIs, kShellWord };

// The template with its placeholders filled in order (or by their numbers),
// or nullopt when a placeholder is unknown, lacks a value or has one of the
// other kind, when numbered and plain placeholders are mixed, or when the
// result has max or more characters. Values left over are unused, as printf
// leaves them.
std::optional<std::string> fill_template(const char *tmpl, std::initializer_list<TemplateArg> args, size_t max,
                                         TextStyle style = TextStyle::kAsIs);

// A template read once into its runs of text and its placeholders: filling
// it gives what fill_template gives for the same template, without reading
// the template again. fill_template keeps the plans of the templates it
// filled lately (settings, filled on every login); a template fixed in the
// code may hold its own.
class TemplatePlan {
 public:
  explicit TemplatePlan(const char *tmpl);
  std::optional<std::string> fill(std::initializer_list<TemplateArg> args, size_t max,
                                  TextStyle style = TextStyle::kAsIs) const;
  // The fill written into out (max bytes): its length, the text
  // terminated, or kNotFilled where fill gives nullopt.
  static constexpr size_t kNotFilled = static_cast<size_t>(-1);
  size_t fill_into(char *out, size_t max, std::initializer_list<TemplateArg> args,
                   TextStyle style = TextStyle::kAsIs) const;
  // The plan was made from this very text.
  bool made_from(const char *tmpl) const;

 private:
  // The most characters the fill can hold with these values.
  size_t longest_fill(std::initializer_list<TemplateArg> args, TextStyle style) const;

  // A run of text ("%%" already made "%"), then the placeholder after it
  // (none after the last run).
  struct Piece {
    size_t text_at;
    size_t text_size;
    bool has_placeholder;
    size_t index;
    char conversion;
  };
  bool valid_ = false;
  std::string source_;
  std::string texts_;
  std::vector<Piece> pieces_;
};

// The plans of a fixed set of templates, made once and found again by the
// template's address alone: only for texts that stay where they are,
// unchanged, for as long as the set lives (an instance's settings, which
// are read before it serves and freed with it). A template not in the set
// is not found, whatever its text.
class TemplatePlans {
 public:
  explicit TemplatePlans(const std::vector<const char *> &templates);
  const TemplatePlan *find(const char *tmpl) const noexcept;

 private:
  struct Slot {
    const char *tmpl = nullptr;
    std::unique_ptr<TemplatePlan> plan;
  };
  size_t place(const char *tmpl) const noexcept;
  std::vector<Slot> slots_;  // open addresses, at most half of them taken
};

// The plan of a template: a template of the set (if any) by its address,
// any other as fill_template finds it; null for no template.
const TemplatePlan *template_plan(const TemplatePlans *plans, const char *tmpl);

// fill_template with a set of plans: a template of the set is filled from
// its plan, any other (or any with no set) as fill_template fills it.
std::optional<std::string> fill_template(const TemplatePlans *plans, const char *tmpl,
                                         std::initializer_list<TemplateArg> args, size_t max,
                                         TextStyle style = TextStyle::kAsIs);

// The value as one literal shell word: in single quotes, each quote inside
// written as '\''.
std::string shell_word(std::string_view value);

}  // namespace kvt

#endif
