#include "KVTSqlLog.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Each occurrence of secret in text takes the secret's masked form in place:
// the mask has the secret's length, and the byte after it, where the mask's
// terminator lands, is put back.
void MaskOne(char *text, const char *secret) noexcept {
  if (secret == nullptr || secret[0] == '\0') return;
  const size_t n = std::strlen(secret);
  for (char *hit = std::strstr(text, secret); hit != nullptr; hit = std::strstr(hit + n, secret)) {
    const char after = hit[n];
    KVTBaseStringMask(hit, secret, static_cast<int>(n + 1));
    hit[n] = after;
  }
}

}  // namespace

void KVTSqlMaskSecrets(const KVTSqlInstance *inst, char *text) noexcept {
  if (inst == nullptr || text == nullptr) return;
  MaskOne(text, inst->password);
  if (inst->log_secrets == nullptr) return;
  for (const char *const *s = inst->log_secrets; *s != nullptr; ++s) MaskOne(text, *s);
}

void KVTSqlLogMasked(const KVTSqlInstance *inst, int level, const char *fmt, ...) noexcept {
  // The process log builds its lines in 8,192 bytes; nothing longer survives anyway.
  char line[8192];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  KVTSqlMaskSecrets(inst, line);
  KVTBaseErrLogPrint(level, "%s", line);
}
