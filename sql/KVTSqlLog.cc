#include "KVTSqlLog.h"

#include "KVTBaseErrLog.h"
#include "KVTSqlLiteral.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// An escaped form is built in this many bytes; a longer one is masked by its
// beginning (the secret as it is is always masked whole).
constexpr size_t kFormSize = 1024;

// form ends at a terminator (a secret, or a form built by ForEachForm).
void MaskAll(char *text, std::string_view form) {
  if (form.empty()) return;
  for (char *hit = std::strstr(text, form.data()); hit != nullptr; hit = std::strstr(hit + form.size(), form.data()))
    std::memset(hit, '*', form.size());
}

// Where a database cuts a quoted statement, and how long a secret's beginning
// must be there to be taken for one: a single character before a quote is too
// common (the end of any quoted name).
struct CutMark {
  std::string_view mark;  // empty: the end of the text
  size_t shortest;
};
constexpr CutMark kCutMarks[] = {{"...", 1}, {"'", 2}, {"\"", 2}, {"", 2}};

// The shortest beginning taken for a secret's when text is cut at end; 0
// when end is no cut.
size_t CutAt(std::string_view text, size_t end) {
  for (const CutMark &cut : kCutMarks)
    if (cut.mark.empty() ? end == text.size() : text.substr(end).starts_with(cut.mark)) return cut.shortest;
  return 0;
}

// The length of the longest beginning of form (shorter than form, at least
// shortest) that ends at end; 0 when none does.
size_t BeginningBefore(std::string_view text, size_t end, std::string_view form, size_t shortest) {
  for (size_t k = std::min(form.size() - 1, end); k >= shortest && k > 0; --k)
    if (text.substr(end - k, k) == form.substr(0, k)) return k;
  return 0;
}

// Calls mask with each form of secret: as it is, then as each dialect's
// escape writes it when that differs.
template <typename Mask>
void ForEachForm(const KVTSqlInstance *inst, const char *secret, Mask mask) {
  if (secret == nullptr || secret[0] == '\0') return;
  mask(std::string_view(secret));
  KVTSqlLiteralRules rules = KVTSqlLiteralRulesOf(inst);
  for (int dialect : {KVT_SQL_LITERAL_QUOTES, KVT_SQL_LITERAL_BACKSLASHES}) {
    rules.dialect = dialect;
    char form[kFormSize];
    const size_t n = std::min(KVTSqlEscapeBy(rules, secret, form, sizeof form), sizeof form - 1);
    if (std::strcmp(form, secret) != 0) mask(std::string_view(form, n));
  }
}

template <typename Mask>
void ForEachSecretForm(const KVTSqlInstance *inst, Mask mask) {
  if (inst == nullptr) return;
  ForEachForm(inst, inst->password, mask);
  if (inst->log_secrets == nullptr) return;
  for (const char *const *s = inst->log_secrets; *s != nullptr; ++s) ForEachForm(inst, *s, mask);
}

void LogLine(const KVTSqlInstance *inst, int level, void (*mask)(const KVTSqlInstance *, char *), const char *fmt,
             va_list args) {
  // The process log builds its lines in 8,192 bytes; nothing longer survives
  // anyway. A line cut here may end in a secret's beginning.
  char line[8192];
  if (std::vsnprintf(line, sizeof line, fmt, args) >= static_cast<int>(sizeof line)) mask = KVTSqlMaskDatabaseText;
  mask(inst, line);
  KVTBaseErrLogPrint(level, "%s", line);
}

}  // namespace

void KVTSqlMaskSecrets(const KVTSqlInstance *inst, char *text) noexcept {
  if (text == nullptr) return;
  ForEachSecretForm(inst, [&](std::string_view form) { MaskAll(text, form); });
}

void KVTSqlMaskDatabaseText(const KVTSqlInstance *inst, char *text) noexcept {
  if (text == nullptr) return;
  KVTSqlMaskSecrets(inst, text);
  // From the last cut to the first, each taking the longest beginning of any
  // form, so that a quote inside a secret never cuts its beginning shorter.
  const std::string_view whole(text);
  for (size_t end = whole.size(); end > 0; --end) {
    const size_t shortest = CutAt(whole, end);
    if (shortest == 0) continue;
    size_t longest = 0;
    ForEachSecretForm(inst, [&](std::string_view form) {
      if (form.size() >= 2) longest = std::max(longest, BeginningBefore(whole, end, form, shortest));
    });
    std::memset(text + end - longest, '*', longest);
  }
}

void KVTSqlLogMasked(const KVTSqlInstance *inst, int level, const char *fmt, ...) noexcept {
  va_list args;
  va_start(args, fmt);
  LogLine(inst, level, KVTSqlMaskSecrets, fmt, args);
  va_end(args);
}

void KVTSqlLogDatabaseText(const KVTSqlInstance *inst, int level, const char *fmt, ...) noexcept {
  va_list args;
  va_start(args, fmt);
  LogLine(inst, level, KVTSqlMaskDatabaseText, fmt, args);
  va_end(args);
}
