// TOTP codes from an independent implementation (oathtool), for checking
// what the modules accept.
#ifndef KVT_TEST_TOTP_REFERENCE_H
#define KVT_TEST_TOTP_REFERENCE_H

#include <ctime>
#include <string>

namespace kvt::test {

// The code of the step holding when; hash is "sha1", "sha256" or "sha512".
std::string reference_totp(const char *hash, int period, int digits, const std::string &hex_key, time_t when);

// The bytes of a text as hexadecimal.
std::string hex_of(const std::string &text);

}  // namespace kvt::test

#endif
