// The reuse test: an OTP accepted once is never accepted again, in any form.
#ifndef KVT_OTP_REUSE_H
#define KVT_OTP_REUSE_H

#include <initializer_list>
#include <string>

#include "otp_compare.h"

namespace kvt {

// The escape's "=XX" forms read back as bytes; any other byte as it is.
std::string unescaped(const char *value);

// True when any typed value (password, Realm, the typed OTP; NULL and empty
// ones are passed over) would be accepted by the compare rule against the
// previously accepted OTP, whole or partial. The previous OTP is stored
// escaped, so it is taken both as stored and read back.
bool otp_reused(const char *previous, std::initializer_list<const char *> typed, const CompareRule &rule);

}  // namespace kvt

#endif
