/*
 * Keeps per-call armed failures behind one mutex, seeded lazily from the environment by whichever
 * of Arm or Take runs first. Take hands out the code and counts the entry down, dropping it at
 * zero.
 */
#include "kvt_sqlite_core.h"

#include <cstdlib>
#include <sstream>

namespace kvt_sqlite_core {

void FailSwitches::SeedOnce() {
  if (seeded_) return;
  seeded_ = true;
  const char *text = std::getenv(env_name_);
  if (text == nullptr) return;
  // Entries that do not read as call:code:count are passed over.
  std::istringstream in(text);
  std::string entry;
  while (std::getline(in, entry, ',')) {
    const size_t first = entry.find(':');
    if (first == std::string::npos) continue;
    const size_t second = entry.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string call = entry.substr(0, first);
    char *end = nullptr;
    const long code = std::strtol(entry.c_str() + first + 1, &end, 10);
    // The code must end exactly at the second colon, so "query:5x:2" is passed over.
    if (end != entry.c_str() + second) continue;
    const long count = std::strtol(entry.c_str() + second + 1, &end, 10);
    // The count needs digits right to the end and must be above zero, so "query:5:0" arms nothing.
    if (*end != '\0' || count <= 0) continue;
    armed_[call] = {static_cast<int>(code), static_cast<int>(count)};
  }
}

void FailSwitches::Arm(const std::string &call, int code, int count) {
  std::lock_guard lock(mutex_);
  SeedOnce();
  if (count <= 0)
    armed_.erase(call);
  else
    armed_[call] = {code, count};
}

void FailSwitches::Reset() {
  std::lock_guard lock(mutex_);
  seeded_ = true;  // a reset also forgets what the environment armed
  armed_.clear();
}

bool FailSwitches::Take(const std::string &call, int *code) {
  std::lock_guard lock(mutex_);
  SeedOnce();
  auto it = armed_.find(call);
  if (it == armed_.end()) return false;
  *code = it->second.code;
  // With a count of 3, three calls fail; the third erases the entry, so the fourth Take returns
  // false.
  if (--it->second.count <= 0) armed_.erase(it);
  return true;
}

}  // namespace kvt_sqlite_core
