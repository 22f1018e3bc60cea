/*
 * Runs oathtool through run_program, one argument per option, and splits its output into one code
 * per line; to_hex turns raw key bytes into the hex text oathtool takes. Failures are non-fatal
 * expectations, so callers still get a vector, possibly short, and check its size themselves.
 */
#include "oathtool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "run_program.h"

namespace kvt::test {

std::vector<std::string> oathtool_codes(const std::string &hash, const std::string &hex_key, long long time,
                                        int step, int digits, int count) {
  // With -w count - 1, oathtool prints the step holding time and the count - 1 steps after it:
  // count codes in all.
  const ProgramOutput output = run_program({"oathtool", "--totp=" + hash, "--now=@" + std::to_string(time),
                                            "-s", std::to_string(step) + "s", "-d", std::to_string(digits), "-w",
                                            std::to_string(count - 1), hex_key});
  EXPECT_EQ(output.exit_status, 0) << "oathtool could not be run (Debian package oathtool)";
  std::vector<std::string> codes;
  std::istringstream lines(output.out);
  // getline drops each newline, leaving bare codes.
  for (std::string line; std::getline(lines, line);) codes.push_back(line);
  EXPECT_EQ(codes.size(), static_cast<size_t>(count)) << output.out;
  return codes;
}

std::string to_hex(const std::string &bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // unsigned char keeps bytes above 0x7f from indexing below kDigits. For example, 0x9a gives
  // kDigits[9] and kDigits[10], "9a".
  for (const unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace kvt::test
