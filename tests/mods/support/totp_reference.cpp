/*
 * Runs oathtool through popen to compute a reference TOTP code for a hex key at a fixed time, and
 * turns texts into hex for use as such keys.
 */
#include "totp_reference.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kvt::test {

std::string reference_totp(const char *hash, int period, int digits, const std::string &hex_key, time_t when) {
  // --now=@seconds pins the step, and 2>&1 brings errors into the output so a failing status
  // prints them.
  std::string cmd = std::string("oathtool --totp=") + hash + " -s " + std::to_string(period) + "s -d " +
                    std::to_string(digits) + " --now=@" + std::to_string(static_cast<long long>(when)) + " " +
                    hex_key + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << cmd;
    return "";
  }
  char buf[64] = {};
  // Only the first line is read, up to 63 characters.
  std::string out = fgets(buf, sizeof buf, p) ? buf : "";
  int status = pclose(p);
  EXPECT_EQ(status, 0) << cmd << ": " << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string hex_of(const std::string &text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    // High nibble first: 'A' (0x41) gives "41".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace kvt::test
