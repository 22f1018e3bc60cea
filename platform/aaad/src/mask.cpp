/*
 * Replaces a setting's value with asterisks when its key contains, case-sensitively, any of four
 * secret words.
 */
#include "mask.h"

namespace aaad {

std::string mask_if_secret(const std::string &key, const std::string &value) {
  for (const char *word : {"password", "passwd", "secret", "seed"})
    if (key.find(word) != std::string::npos) return std::string(value.size(), '*');
  return value;
}

}  // namespace aaad
