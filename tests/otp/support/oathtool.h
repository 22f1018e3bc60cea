// Codes from Debian's oathtool, an implementation of RFC 6238 independent
// of ours, to check our libraries against.
#pragma once

#include <string>
#include <vector>

namespace kvt::test {

// The codes of the steps holding `time`, time + step, ... (count codes),
// as `oathtool --totp=<hash> --now=@<time> -s <step>s -d <digits> -w <count - 1> <hex key>`
// prints them; hash is "sha1", "sha256" or "sha512". Fails the test when
// oathtool cannot be run.
std::vector<std::string> oathtool_codes(const std::string &hash, const std::string &hex_key, long long time,
                                        int step, int digits, int count);

// A text as lower-case hexadecimal, as oathtool takes keys.
std::string to_hex(const std::string &bytes);

}  // namespace kvt::test
