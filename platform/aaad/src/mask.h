// Masking of secret settings in the stand-in server's own log lines.
#ifndef AAAD_MASK_H
#define AAAD_MASK_H

#include <string>

namespace aaad {

// The value as it may be logged: as many asterisks as characters when the
// key names a password, secret or seed, the value itself otherwise.
std::string mask_if_secret(const std::string &key, const std::string &value);

}  // namespace aaad

#endif
