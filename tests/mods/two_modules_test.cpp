// Both modules loaded in one server keep their own state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>

#include "aaasql_script.h"
#include "support/module_fixture.h"

namespace {

using kvt::test::Instance;
using kvt::test::LogCapture;
using kvt::test::script_section;
using kvt::test::symbol;

using EscapeFunc = size_t (*)(char *, size_t, const char *);
using GetSocket = SQLSOCK *(*)(OTPSQL_INST *);
using ReleaseSocket = int (*)(OTPSQL_INST *, SQLSOCK *);

// Looks up the named module's escape function and runs it on in, writing into a 64-byte stack
// buffer passed with its size. The text is read back up to its first NUL, so the function must end
// its output inside those 64 bytes.
std::string escaped(const char *module, const char *fn, const char *in) {
  char out[64];
  symbol<EscapeFunc>(module, fn)(out, sizeof out, in);
  return out;
}

// Every test here reaches the otp module's escape function through this shorthand.
std::string otp_escape(const char *in) { return escaped("Kvtotp", "otp_escape_func", in); }

// The otp module is given the safe set "ab", while the double module is given no safe-characters
// setting. Each escapes by its own rule, so one module's setting does not reach the other.
TEST(TwoModules, EachEscapesWithItsOwnSafeSet) {
  aaasql_script_reset();
  Instance otp("Kvtotp", script_section("Kvtotp", 1).set("safe-characters", "ab"));
  Instance dbl("Kvtdouble", script_section("Kvtdouble", 1));
  ASSERT_EQ(otp.result(), 2);
  ASSERT_EQ(dbl.result(), 2);
  // With the safe set "ab", a and b pass through, and c becomes '=' followed by two hex digits.
  EXPECT_EQ(otp_escape("abc"), "ab=63");
  EXPECT_EQ(escaped("Kvtdouble", "double_escape_func", "abc"), "abc");
}

// With two otp instances alive, the set of the one created last is used. Destroying it falls back
// to the other instance's set. Destroying both leaves a set under which all of "abcd" passes
// unchanged.
TEST(TwoModules, DetachingTheInstanceInForceFallsBackToAValidSet) {
  aaasql_script_reset();
  auto a = std::make_unique<Instance>("Kvtotp", script_section("Kvtotp", 1, "a").set("safe-characters", "ab"));
  auto b = std::make_unique<Instance>("Kvtotp", script_section("Kvtotp", 1, "b").set("safe-characters", "cd"));
  EXPECT_EQ(otp_escape("abcd"), "=61=62cd");  // the last instantiated is in force
  b.reset();
  EXPECT_EQ(otp_escape("abcd"), "ab=63=64");  // the remaining instance's set
  a.reset();
  EXPECT_EQ(otp_escape("abcd"), "abcd");  // the default set
}

// Destroying a, which is not in force, leaves b's set in use. The later instance c takes over, and
// destroying c goes back to b's set rather than to the default.
TEST(TwoModules, DetachingAnInstanceNotInForceKeepsTheSetInForce) {
  aaasql_script_reset();
  auto a = std::make_unique<Instance>("Kvtotp", script_section("Kvtotp", 1, "a").set("safe-characters", "ab"));
  auto b = std::make_unique<Instance>("Kvtotp", script_section("Kvtotp", 1, "b").set("safe-characters", "cd"));
  a.reset();
  EXPECT_EQ(otp_escape("abcd"), "=61=62cd");
  auto c = std::make_unique<Instance>("Kvtotp", script_section("Kvtotp", 1, "c").set("safe-characters", "bc"));
  EXPECT_EQ(otp_escape("abcd"), "=61bc=64");
  c.reset();
  EXPECT_EQ(otp_escape("abcd"), "=61=62cd");  // the remaining instance's set again
  b.reset();
  EXPECT_EQ(otp_escape("abcd"), "abcd");
}

TEST(TwoModules, EachLogsItsOwnNoHandlesLine) {
  aaasql_script_reset();
  Instance otp("Kvtotp", script_section("Kvtotp", 1));
  Instance dbl("Kvtdouble", script_section("Kvtdouble", 1));
  auto otp_get = symbol<GetSocket>("Kvtotp", "otp_get_socket");
  auto dbl_get = symbol<GetSocket>("Kvtdouble", "double_get_socket");
  // These handles are held until the end of the test, so that the calls after the wait find none
  // free. They are given back at the end.
  SQLSOCK *a = otp_get(otp.inst());
  SQLSOCK *b = dbl_get(dbl.inst());
  ASSERT_TRUE(a && b);
  // Each module logs the line at most once a second: start a fresh second.
  for (time_t t = time(nullptr); time(nullptr) == t;) usleep(10000);
  // Capture starts only after the handles are taken and a new second has begun, so each module's
  // rate limit lets its line through.
  LogCapture log;
  EXPECT_EQ(otp_get(otp.inst()), nullptr);
  EXPECT_EQ(dbl_get(dbl.inst()), nullptr);
  EXPECT_TRUE(log.contains("[otp] (otp_get_socket): there are no database handles to use!"));
  EXPECT_TRUE(log.contains("[double] (double_get_socket): there are no database handles to use!"));
  // Both held handles go back to the instances they came from.
  symbol<ReleaseSocket>("Kvtotp", "otp_release_socket")(otp.inst(), a);
  symbol<ReleaseSocket>("Kvtdouble", "double_release_socket")(dbl.inst(), b);
}

}  // namespace
