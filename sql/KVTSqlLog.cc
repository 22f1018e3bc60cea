#include "KVTSqlLog.h"

#include "KVTBaseErrLog.h"
#include "KVTBaseString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each occurrence of secret in text takes the secret's masked form (same
// length, so the text stays in place).
void MaskOne(char *text, const char *secret) {
  if (secret == nullptr || secret[0] == '\0') return;
  char *hit = std::strstr(text, secret);
  if (hit == nullptr) return;
  const size_t n = std::strlen(secret);
  std::string masked(n + 1, '\0');
  KVTBaseStringMask(masked.data(), secret, static_cast<int>(masked.size()));
  for (; hit != nullptr; hit = std::strstr(hit + n, secret)) std::memcpy(hit, masked.data(), n);
}

}  // namespace

void KVTSqlMaskSecrets(const KVTSqlInstance *inst, char *text) {
  if (inst == nullptr || text == nullptr) return;
  MaskOne(text, inst->password);
  if (inst->log_secrets == nullptr) return;
  for (const char *const *s = inst->log_secrets; *s != nullptr; ++s) MaskOne(text, *s);
}

void KVTSqlLogMasked(const KVTSqlInstance *inst, int level, const char *fmt, ...) {
  // The process log builds its lines in 8,192 bytes; nothing longer survives anyway.
  char line[8192];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  KVTSqlMaskSecrets(inst, line);
  KVTBaseErrLogPrint(level, "%s", line);
}
