// Expansion in the stand-in server, which the module tests rely on.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "aaad_host.h"

namespace {

struct XlatCase {
  const char *format;
  const char *expected;
};

// gtest calls this to print a parameter in failure messages; printing only the format is enough to
// tell the cases apart.
void PrintTo(const XlatCase &c, std::ostream *os) { *os << c.format; }

// Escape hook handed to radius_xlat: it wraps each expanded attribute value in angle brackets, so
// "bob" becomes "<bob>" (5 bytes), while literal text and defaults such as DEFAULT come through
// bare. When the copy reports a length below outlen it returns the full bracketed length,
// otherwise outlen - 1.
size_t shout(char *out, size_t outlen, const char *in) {
  std::string s = std::string("<") + in + ">";
  return KVTRadSlibStrLCpyFunc(out, s.c_str(), outlen) < outlen ? s.size() : outlen - 1;
}

// Module handler for "%{echo:...}": it writes the instance text, then the format in parentheses.
// The format arrives unexpanded and the result is not escaped, so "%{echo:a %{User-Name}}" gives
// "E(a %{User-Name})". It returns 0 when the text does not fit in outlen.
size_t echo_xlat(void *instance, REQUEST *, char *fmt, char *out, size_t outlen, RADIUS_ESCAPE_STRING) {
  std::string s = std::string(static_cast<const char *>(instance)) + "(" + fmt + ")";
  KVTRadSlibStrLCpyFunc(out, s.c_str(), outlen);
  return s.size() < outlen ? s.size() : 0;
}

class Xlat : public ::testing::TestWithParam<XlatCase> {
 protected:
  void SetUp() override {
    aaad_log_set_stream(nullptr);
    r = aaad_request_new();
    r->timestamp = 1700000000;  // 2023-11-15 07:13:20 in Asia/Seoul
    aaad_request_add(r, AAAD_LIST_REQUEST, "User-Name", "bob");
    aaad_request_add(r, AAAD_LIST_REQUEST, "NAS-Port", "7");
    aaad_request_add(r, AAAD_LIST_REPLY, "Reply-Message", "hi");
    aaad_request_add(r, AAAD_LIST_CONTROL, "Auth-Type", "OTP");
    // The registration is keyed on name, function and instance, so TearDown must unregister with
    // the same three or the module stays registered.
    xlat_register("echo", echo_xlat, const_cast<char *>("E"));
  }
  void TearDown() override {
    xlat_unregister("echo", echo_xlat, const_cast<char *>("E"));
    aaad_request_free(r);
  }
  REQUEST *r = nullptr;
};

TEST_P(Xlat, Expands) {
  // %O and %D format the request timestamp in local time, so TZ must be set and tzset called
  // before the expansion. In Asia/Seoul that gives 20231115071320.
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
  char out[256];
  size_t n = radius_xlat(out, sizeof out, GetParam().format, r, shout);
  EXPECT_STREQ(out, GetParam().expected);
  // The returned count must equal the length of the expected text, including for failures that
  // give an empty string and 0.
  EXPECT_EQ(n, strlen(GetParam().expected));
}

// A missing attribute, an unknown module, an unknown attribute name or an unclosed brace all give
// an empty result. ":-" supplies a default that may itself nest, and "%%" is a literal percent
// sign that also stops a following "{" from opening an expansion.
INSTANTIATE_TEST_SUITE_P(
    Cases, Xlat,
    ::testing::Values(XlatCase{"user %{User-Name}", "user <bob>"},
                      XlatCase{"%{Stripped-User-Name}", ""},
                      XlatCase{"%{%{Stripped-User-Name}:-%{%{User-Name}:-DEFAULT}}", "<bob>"},
                      XlatCase{"%{%{Stripped-User-Name}:-%{%{Realm}:-DEFAULT}}", "DEFAULT"},
                      XlatCase{"%{Realm:-none}", "none"},
                      XlatCase{"%{reply:Reply-Message} %{control:Auth-Type}", "<hi> <OTP>"},
                      XlatCase{"%{reply:State:-nostate}", "nostate"},
                      XlatCase{"%{echo:a %{User-Name}}", "E(a %{User-Name})"},
                      XlatCase{"%{Client-IP-Address} %{NAS-Port}", "<127.0.0.1> <7>"},
                      XlatCase{"100%% %O %D", "100% 20231115071320 20231115"},
                      XlatCase{"%{no_such_thing:x}", ""},
                      XlatCase{"%{User-Name", ""},
                      XlatCase{"%%{User-Name} %{Realm:-%{%{Realm}:-x}}} %{User-Name}}", "%{User-Name} x} <bob>}"},
                      XlatCase{"%{Realm:-%{User-Name}", ""},
                      XlatCase{"%{Not-An-Attribute}", ""}));

TEST(XlatLimits, ResultThatDoesNotFitIsAFailure) {
  REQUEST *r = aaad_request_new();
  aaad_request_add(r, AAAD_LIST_REQUEST, "User-Name", "abcdef");
  char out[6];
  // "abcdef" needs 7 bytes with its terminator but out has 6, so the whole expansion fails: 0 and
  // an empty string, not a truncated value. With no escape function, five literal bytes plus the
  // terminator still fit.
  EXPECT_EQ(radius_xlat(out, sizeof out, "%{User-Name}", r, nullptr), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(radius_xlat(out, sizeof out, "abcde", r, nullptr), 5u);
  aaad_request_free(r);
}

TEST(XlatRegistry, UnregisterNeedsTheSameFunctionAndInstance) {
  int a = 0, b = 0;
  xlat_register("reg", echo_xlat, &a);
  // Unregistering with another instance pointer leaves the registration in place.
  xlat_unregister("reg", echo_xlat, &b);
  EXPECT_TRUE(aaad_xlat_is_registered("reg"));
  xlat_unregister("reg", echo_xlat, &a);
  EXPECT_FALSE(aaad_xlat_is_registered("reg"));
}

}  // namespace
