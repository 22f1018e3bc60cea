#include "template_format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>

namespace kvt {
namespace {

// Reads a template: text(p, n) for each run of text ("%%" gives a run that
// ends in "%"), placeholder(index, conversion) for each placeholder. False
// when the template breaks a rule that needs no values to be seen.
template <typename Text, typename Placeholder>
bool read_template(const char *tmpl, Text &&text, Placeholder &&placeholder) {
  size_t next = 0;
  enum { kUnknown, kInOrder, kNumbered } numbering = kUnknown;
  const char *const end = tmpl + strlen(tmpl);
  for (const char *p = tmpl; p < end; ++p) {
    const char *percent = static_cast<const char *>(memchr(p, '%', static_cast<size_t>(end - p)));
    if (!percent) {
      text(p, static_cast<size_t>(end - p));
      return true;
    }
    if (percent[1] == '%') {
      text(p, static_cast<size_t>(percent + 1 - p));
      p = percent + 1;
      continue;
    }
    if (percent > p) text(p, static_cast<size_t>(percent - p));
    p = percent;
    // "%N$s" names its value by number (from 1), so one value may be placed
    // twice; a template numbers all of its placeholders or none.
    const char *digits_end = p + 1;
    while (*digits_end >= '0' && *digits_end <= '9') ++digits_end;
    const size_t digits = static_cast<size_t>(digits_end - (p + 1));
    size_t index = next;
    bool numbered = digits > 0 && *digits_end == '$';
    if (numbering == kUnknown) numbering = numbered ? kNumbered : kInOrder;
    if (numbered != (numbering == kNumbered)) return false;
    if (numbered) {
      if (digits > 3 || p[1] == '0') return false;
      index = 0;
      for (const char *d = p + 1; d < digits_end; ++d) index = index * 10 + static_cast<size_t>(*d - '0');
      --index;
      p = digits_end;
    } else {
      ++next;
    }
    char conversion = *++p;
    if (conversion != 's' && conversion != 'd') return false;
    placeholder(index, conversion);
  }
  return true;
}

// Writes the value as one single-quoted shell word (each quote inside as
// '\'') to [at, end): past it, or null when it does not fit.
char *put_shell_word(char *at, char *const end, std::string_view value) {
  auto put = [&at, end](const char *p, size_t n) {
    if (n > static_cast<size_t>(end - at)) return false;
    memcpy(at, p, n);
    at += n;
    return true;
  };
  if (!put("'", 1)) return nullptr;
  for (size_t from = 0; from < value.size();) {
    size_t quote = value.find('\'', from);
    if (quote == std::string_view::npos) quote = value.size();
    if (!put(value.data() + from, quote - from)) return nullptr;
    if (quote < value.size() && !put("'\\''", 4)) return nullptr;
    from = quote + 1;
  }
  return put("'", 1) ? at : nullptr;
}

// The plans of the templates this thread filled lately, found again by the
// template's address and taken only while the text there is the one the
// plan was made from.
class Plans {
 public:
  const TemplatePlan &of(const char *tmpl) {
    // Two places for each address (settings live at fixed addresses): a
    // template is found at once, and replaces the older of the two when it
    // is not there.
    size_t at = static_cast<size_t>((reinterpret_cast<uintptr_t>(tmpl) * 0x9E3779B97F4A7C15u) >> 58) & ~size_t{1};
    for (size_t way : {at, at + 1}) {
      Entry &e = entries_[way];
      if (e.tmpl == tmpl && e.plan->made_from(tmpl)) {
        older_[at / 2] = static_cast<unsigned char>(way == at);
        return *e.plan;
      }
    }
    size_t way = at + older_[at / 2];
    Entry &e = entries_[way];
    e.plan = std::make_unique<TemplatePlan>(tmpl);
    e.tmpl = tmpl;
    older_[at / 2] = static_cast<unsigned char>(way == at);
    return *e.plan;
  }

 private:
  static constexpr size_t kEntries = 64;
  struct Entry {
    const char *tmpl = nullptr;
    std::unique_ptr<TemplatePlan> plan;
  };
  Entry entries_[kEntries];
  unsigned char older_[kEntries / 2] = {};  // which of each two places goes first
};

thread_local Plans t_plans;

}  // namespace

std::string shell_word(std::string_view value) {
  std::string out(value.size() * 4 + 2, '\0');  // every byte a quote at most
  out.resize(static_cast<size_t>(put_shell_word(out.data(), out.data() + out.size(), value) - out.data()));
  return out;
}

std::optional<std::string> fill_template(const char *tmpl, std::initializer_list<TemplateArg> args, size_t max,
                                         TextStyle style) {
  return fill_template(nullptr, tmpl, args, max, style);
}

const TemplatePlan *template_plan(const TemplatePlans *plans, const char *tmpl) {
  if (!tmpl) return nullptr;
  if (const TemplatePlan *plan = plans ? plans->find(tmpl) : nullptr) return plan;
  return &t_plans.of(tmpl);
}

std::optional<std::string> fill_template(const TemplatePlans *plans, const char *tmpl,
                                         std::initializer_list<TemplateArg> args, size_t max, TextStyle style) {
  const TemplatePlan *plan = template_plan(plans, tmpl);
  if (!plan) return std::nullopt;
  return plan->fill(args, max, style);
}

TemplatePlans::TemplatePlans(const std::vector<const char *> &templates) {
  size_t size = 4;
  while (size < 2 * templates.size()) size *= 2;
  slots_.resize(size);
  for (const char *tmpl : templates) {
    if (!tmpl) continue;
    size_t at = place(tmpl);
    while (slots_[at].tmpl && slots_[at].tmpl != tmpl) at = (at + 1) & (size - 1);
    if (slots_[at].tmpl) continue;
    slots_[at].tmpl = tmpl;
    slots_[at].plan = std::make_unique<TemplatePlan>(tmpl);
  }
}

size_t TemplatePlans::place(const char *tmpl) const noexcept {
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(tmpl) * 0x9E3779B97F4A7C15u) >> 32) & (slots_.size() - 1);
}

const TemplatePlan *TemplatePlans::find(const char *tmpl) const noexcept {
  if (!tmpl) return nullptr;
  for (size_t at = place(tmpl);; at = (at + 1) & (slots_.size() - 1)) {
    const Slot &slot = slots_[at];
    if (slot.tmpl == tmpl) return slot.plan.get();
    if (!slot.tmpl) return nullptr;
  }
}

TemplatePlan::TemplatePlan(const char *tmpl) {
  if (!tmpl) return;
  source_ = tmpl;
  Piece run{0, 0, false, 0, 0};
  valid_ = read_template(
      tmpl,
      [&](const char *p, size_t n) {
        texts_.append(p, n);
        run.text_size += n;
      },
      [&](size_t index, char conversion) {
        run.has_placeholder = true;
        run.index = index;
        run.conversion = conversion;
        pieces_.push_back(run);
        run = Piece{texts_.size(), 0, false, 0, 0};
      });
  pieces_.push_back(run);
}

bool TemplatePlan::made_from(const char *tmpl) const { return tmpl && strcmp(source_.c_str(), tmpl) == 0; }

std::optional<std::string> TemplatePlan::fill(std::initializer_list<TemplateArg> args, size_t max,
                                              TextStyle style) const {
  // Filled on the stack, copied out once at its length; a fill that may
  // be longer gets the room its values can take at most (or max).
  char local[4096];
  size_t room = max <= sizeof local ? max : std::min(max, longest_fill(args, style) + 1);
  std::unique_ptr<char[]> heap(room > sizeof local ? new char[room] : nullptr);
  char *out = heap ? heap.get() : local;
  size_t length = fill_into(out, room, args, style);
  if (length == kNotFilled) return std::nullopt;
  return std::string(out, length);
}

size_t TemplatePlan::longest_fill(std::initializer_list<TemplateArg> args, TextStyle style) const {
  constexpr size_t kLongestNumber = 20;  // "-9223372036854775808"
  size_t longest = texts_.size();
  for (const Piece &piece : pieces_) {
    if (!piece.has_placeholder || piece.index >= args.size()) continue;
    const TemplateArg &arg = args.begin()[piece.index];
    longest += arg.is_number                         ? kLongestNumber
               : style == TextStyle::kShellWord ? arg.text.size() * 4 + 2  // every byte a quote at most
                                                : arg.text.size();
  }
  return longest;
}

// Text values as they are or as shell words, written in one pass and
// stopped where the text would reach max.
size_t TemplatePlan::fill_into(char *out, size_t max, std::initializer_list<TemplateArg> args,
                               TextStyle style) const {
  if (!valid_ || max == 0) return kNotFilled;
  char *at = out;
  char *const end = out + max - 1;  // room for the terminating NUL
  for (const Piece &piece : pieces_) {
    if (piece.text_size > static_cast<size_t>(end - at)) return kNotFilled;
    memcpy(at, texts_.data() + piece.text_at, piece.text_size);
    at += piece.text_size;
    if (!piece.has_placeholder) continue;
    if (piece.index >= args.size()) return kNotFilled;
    const TemplateArg &arg = args.begin()[piece.index];
    if ((piece.conversion == 'd') != arg.is_number) return kNotFilled;
    if (arg.is_number) {
      auto [next, error] = std::to_chars(at, end, arg.number);
      if (error != std::errc()) return kNotFilled;
      at = next;
    } else if (style == TextStyle::kShellWord) {
      if (!(at = put_shell_word(at, end, arg.text))) return kNotFilled;
    } else {
      if (arg.text.size() > static_cast<size_t>(end - at)) return kNotFilled;
      memcpy(at, arg.text.data(), arg.text.size());
      at += arg.text.size();
    }
  }
  *at = '\0';
  return static_cast<size_t>(at - out);
}

}  // namespace kvt
