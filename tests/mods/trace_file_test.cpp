// The SQL trace file of the expansion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/module_fixture.h"

namespace {

namespace fs = std::filesystem;
using kvt::test::Instance;
using kvt::test::LogCapture;
using kvt::test::mysql_section;
using kvt::test::Request;
using kvt::test::service_env;

std::string read_file(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named per process, and emptied first so files left from an earlier run
    // cannot pass a check; inner lets a path escaping by "../" land in dir, where the test can see
    // it.
    dir = fs::path(service_env("KVT_TEST_DIR")) / ("trace-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "inner");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string expand(const std::string &text, const char *user) {
    Request r(user);
    char out[256];
    // The request's user name fills %{User-Name} in the trace file path; the expansion is written
    // into the 256-byte buffer.
    radius_xlat(out, sizeof out, text.c_str(), r.get(), nullptr);
    return out;
  }

  fs::path dir;
};

TEST_F(TraceFile, AppendsEachStatementPrivatelyAndValuesCannotSteerThePath) {
  Instance instance("Kvtotp", mysql_section("Kvtotp")
                                  .set("sqltrace", "yes")
                                  .set("sqltracefile", (dir / "inner" / "trace-%{User-Name}.sql").string()));
  ASSERT_EQ(instance.result(), 2);
  EXPECT_EQ(expand("%{Kvtotp:select 'one'}", "bob"), "one");
  EXPECT_EQ(expand("%{Kvtotp:select 'two'}", "bob"), "two");
  EXPECT_EQ(read_file(dir / "inner" / "trace-bob.sql"), "select 'one';\nselect 'two';\n");
  struct stat st{};
  ASSERT_EQ(stat((dir / "inner" / "trace-bob.sql").c_str(), &st), 0);
  // 0077 masks the group and other permission bits, so zero means only the owner may read or write
  // the trace.
  EXPECT_EQ(st.st_mode & 0077, 0u);

  EXPECT_EQ(expand("%{Kvtotp:select 'three'}", "../evil"), "three");
  EXPECT_FALSE(fs::exists(dir / "evil.sql"));
  // Each byte of "../" is written as =XX ("." as =2E, "/" as =2F), so the file stays inside inner.
  EXPECT_TRUE(fs::exists(dir / "inner" / "trace-=2E=2E=2Fevil.sql"));
}

TEST_F(TraceFile, UnwritableTraceFileIsLoggedAndTheSelectStillRuns) {
  Instance instance("Kvtotp",
                    mysql_section("Kvtotp").set("sqltrace", "yes").set("sqltracefile", (dir / "no" / "x.sql").string()));
  ASSERT_EQ(instance.result(), 2);
  LogCapture log;
  EXPECT_EQ(expand("%{Kvtotp:select 'still'}", "bob"), "still");
  // The open failure is logged while the select's value is still returned.
  EXPECT_TRUE(log.contains("[otp] (otp_query_log): couldn't open file " + (dir / "no" / "x.sql").string()));
}

TEST_F(TraceFile, TracingOffWritesNothing) {
  Instance instance("Kvtdouble", mysql_section("Kvtdouble").set("sqltracefile", (dir / "t.sql").string()));
  ASSERT_EQ(instance.result(), 2);
  EXPECT_EQ(expand("%{Kvtdouble:select 'x'}", "bob"), "x");
  // sqltrace is not set here, so the configured trace path is never created.
  EXPECT_FALSE(fs::exists(dir / "t.sql"));
}

}  // namespace
