// The modules' log lines: "<tag> (<prefix>_<function>): <message>", and
// nothing asked for (not even an argument) while no one would keep it.
#include <gtest/gtest.h>

#include <string>

#include "module_log.h"
#include "support/module_fixture.h"

namespace {

using kvt::test::LogCapture;

// The expected text shows that this test build gives the module the tag "[test]" and the prefix
// "test", and puts the function name after the prefix. The level is kept exactly as passed, so
// combined flags such as L_INFO | L_CONS come back unchanged.
TEST(ModuleLog, LinesCarryTheModuleAndTheFunction) {
  LogCapture log;
  log_line(L_ERR, "authenticate", "user[%s] failed %d times", "bob", 3);
  log_line(L_INFO | L_CONS, "instantiate", "no seed");
  ASSERT_EQ(log.lines().size(), 2u) << log.all();
  EXPECT_EQ(log.lines()[0], (std::pair<int, std::string>{L_ERR, "[test] (test_authenticate): user[bob] failed 3 times"}));
  EXPECT_EQ(log.lines()[1], (std::pair<int, std::string>{L_INFO | L_CONS, "[test] (test_instantiate): no seed"}));
}

TEST(ModuleLog, DebugLinesAreNotMadeWhileDebuggingIsOff) {
  LogCapture log;
  int evaluated = 0;
  // The lambda counts how often it is called. A plain function would always evaluate its
  // arguments, so the count stays 0 only if these calls skip their arguments entirely while
  // debugging is off.
  auto argument = [&] {
    ++evaluated;
    return "x";
  };
  // Debugging is switched off explicitly, so the first half of the test does not depend on what
  // earlier tests left in debug_flag.
  debug_flag = 0;
  debug_line("fn", "%s", argument());
  log_line(L_DBG, "fn", "%s", argument());
  progress_line(true, "fn", "%s", argument());
  progress_line(false, "fn", "%s", argument());
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(log.lines().empty()) << log.all();
  {
    // DebugOn turns debugging on only until the end of this block.
    kvt::test::DebugOn on;
    debug_line("fn", "a%s", argument());
    log_line(L_DBG, "fn", "b%s", argument());
    progress_line(true, "fn", "c%s", argument());
    progress_line(false, "fn", "d%s", argument());
  }
  EXPECT_EQ(evaluated, 4);
  ASSERT_EQ(log.lines().size(), 4u) << log.all();
  // All four calls come out at L_DBG, including both forms of progress_line.
  for (const auto &[level, line] : log.lines()) EXPECT_EQ(level, L_DBG) << line;
  // The last line is the "d%s" format filled with the lambda's "x".
  EXPECT_EQ(log.lines()[3].second, "[test] (test_fn): dx");
}

}  // namespace
