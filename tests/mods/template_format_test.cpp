// Filling templates from settings, and shell words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "template_format.h"

namespace {

using kvt::fill_template;
using kvt::TextStyle;

TEST(ShellWord, QuotesEveryValueAsOneWord) {
  EXPECT_EQ(kvt::shell_word("plain"), "'plain'");
  EXPECT_EQ(kvt::shell_word(""), "''");
  EXPECT_EQ(kvt::shell_word("it's; rm -rf / $(x) `y`"), "'it'\\''s; rm -rf / $(x) `y`'");
}

TEST(FillTemplate, FillsTextsAndNumbersInOrder) {
  EXPECT_EQ(fill_template("user='%s' n=%d 100%%", {"bob", 7}, 100), "user='bob' n=7 100%");
  EXPECT_EQ(fill_template("%s", {"a", "unused"}, 100), "a");
  EXPECT_EQ(fill_template("send %s to %s", {"a b", "x'y"}, 100, TextStyle::kShellWord),
            "send 'a b' to 'x'\\''y'");
  EXPECT_EQ(fill_template("no placeholders", {}, 100), "no placeholders");
}

TEST(FillTemplate, NumberedPlaceholdersMayPlaceAValueTwice) {
  EXPECT_EQ(fill_template("set p = f('%1$s', '%2$s') where u = '%3$s' and p <> f('%1$s', '%2$s')", {"o", "k", "u"}, 100),
            "set p = f('o', 'k') where u = 'u' and p <> f('o', 'k')");
  EXPECT_EQ(fill_template("%2$d-%1$s", {"a", 3}, 100), "3-a");
  EXPECT_EQ(fill_template("%1$s %s", {"a", "b"}, 100), std::nullopt);   // numbered and plain mixed
  EXPECT_EQ(fill_template("%s %1$s", {"a", "b"}, 100), std::nullopt);
  EXPECT_EQ(fill_template("%3$s", {"a", "b"}, 100), std::nullopt);      // no third value
  EXPECT_EQ(fill_template("%0$s", {"a"}, 100), std::nullopt);
  EXPECT_EQ(fill_template("%1$d", {"a"}, 100), std::nullopt);           // wrong kind
  EXPECT_EQ(fill_template("%99999999999999999999$s", {"a"}, 100), std::nullopt);
  EXPECT_EQ(fill_template("%1$", {"a"}, 100), std::nullopt);
}

TEST(FillTemplate, RefusesWhatItCannotFillSafely) {
  EXPECT_EQ(fill_template(nullptr, {}, 100), std::nullopt);
  EXPECT_EQ(fill_template("%s %s", {"one"}, 100), std::nullopt);      // too few values
  EXPECT_EQ(fill_template("%d", {"text"}, 100), std::nullopt);        // wrong kind
  EXPECT_EQ(fill_template("%s", {5}, 100), std::nullopt);
  EXPECT_EQ(fill_template("%x %n", {1, 2}, 100), std::nullopt);       // unknown conversions
  EXPECT_EQ(fill_template("50%", {}, 100), std::nullopt);             // lone percent at the end
  EXPECT_EQ(fill_template("%s", {"abcd"}, 4), std::nullopt);          // does not fit
  EXPECT_EQ(fill_template("%s", {"abc"}, 4), "abc");
}

// A fill holds at most max - 1 characters, whether its end is in a run of
// text, a text value or a number; a longer one gives nothing, on the stack
// or beyond it.
TEST(FillTemplate, TheLastCharacterThatFitsIsTheOneBeforeMax) {
  struct Case {
    const char *tmpl;
    kvt::TemplateArg arg;
    const char *filled;  // with max = its length + 1
  };
  for (const Case &c : {Case{"ab%sfgh", "cde", "abcdefgh"}, Case{"ab%s", "cdefgh", "abcdefgh"},
                        Case{"ab%d", 123456, "ab123456"}, Case{"%dxyz", -1234, "-1234xyz"}}) {
    SCOPED_TRACE(c.tmpl);
    EXPECT_EQ(fill_template(c.tmpl, {c.arg}, strlen(c.filled) + 1), c.filled);
    EXPECT_EQ(fill_template(c.tmpl, {c.arg}, strlen(c.filled)), std::nullopt);
  }
  const std::string long_value(5000, 'v');
  EXPECT_EQ(fill_template("<%s>", {long_value}, 5003), "<" + long_value + ">");
  EXPECT_EQ(fill_template("<%s>", {long_value}, 5002), std::nullopt);
  EXPECT_EQ(fill_template("%s", {"x"}, 0), std::nullopt);
  // A size beyond any fill is room enough, whatever the values' bytes.
  EXPECT_EQ(fill_template("<%s>", {long_value}, SIZE_MAX), "<" + long_value + ">");
  const std::string quotes(2000, '\'');
  std::string quoted = "'";
  for (size_t i = 0; i < quotes.size(); ++i) quoted += "'\\''";
  quoted += "'";
  EXPECT_EQ(fill_template("%s %d", {quotes, -1}, SIZE_MAX, TextStyle::kShellWord), quoted + " -1");
  EXPECT_EQ(fill_template("%s", {quotes}, quoted.size(), TextStyle::kShellWord), std::nullopt);
  EXPECT_EQ(fill_template("%s", {quotes}, quoted.size() + 1, TextStyle::kShellWord), quoted);
}

// Settings are filled from plans kept by address: a template changed in
// place (or another one at the same address) is read anew.
TEST(FillTemplate, ATemplateChangedInPlaceIsReadAgain) {
  char tmpl[32];
  snprintf(tmpl, sizeof tmpl, "%s", "a=%s");
  EXPECT_EQ(fill_template(tmpl, {"x"}, 100), "a=x");
  snprintf(tmpl, sizeof tmpl, "%s", "b=%d%%");
  EXPECT_EQ(fill_template(tmpl, {5}, 100), "b=5%");
  snprintf(tmpl, sizeof tmpl, "%s", "b=%d%");
  EXPECT_EQ(fill_template(tmpl, {5}, 100), std::nullopt);
  snprintf(tmpl, sizeof tmpl, "%s", "a=%s");
  EXPECT_EQ(fill_template(tmpl, {"y"}, 100), "a=y");
}

// An instance's settings are filled from the plans it made of them, found
// by address alone: a template of the set gets its own plan, and any other,
// whatever its text or address, is filled from its own text.
TEST(TemplatePlans, FindOnlyTheirOwnTemplates) {
  constexpr int kCount = 24;
  std::vector<std::string> in(kCount), out(kCount);
  std::vector<const char *> set;
  for (int i = 0; i < kCount; ++i) {
    in[i] = "in" + std::to_string(i) + "=%s";
    out[i] = "out" + std::to_string(i) + "=%s";
    set.push_back(in[i].c_str());
  }
  set.push_back(nullptr);  // an unset setting
  const kvt::TemplatePlans plans(set);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(fill_template(&plans, in[i].c_str(), {"x"}, 100), "in" + std::to_string(i) + "=x");
    EXPECT_EQ(fill_template(&plans, out[i].c_str(), {"y"}, 100), "out" + std::to_string(i) + "=y");
  }
  std::string copy = in[0];  // the same text elsewhere
  EXPECT_EQ(plans.find(copy.c_str()), nullptr);
  EXPECT_EQ(fill_template(&plans, copy.c_str(), {"z"}, 100), "in0=z");
  EXPECT_EQ(fill_template(&plans, nullptr, {"z"}, 100), std::nullopt);
  EXPECT_EQ(fill_template(nullptr, in[1].c_str(), {"z"}, 100), "in1=z");
}

// A reloaded instance makes its plans anew: new settings text at the old
// address is filled as it reads now.
TEST(TemplatePlans, ASetMadeAgainReadsTheTextsAsTheyAreNow) {
  char tmpl[32];
  snprintf(tmpl, sizeof tmpl, "%s", "a=%s");
  {
    const kvt::TemplatePlans before({tmpl});
    EXPECT_EQ(fill_template(&before, tmpl, {"x"}, 100), "a=x");
  }
  snprintf(tmpl, sizeof tmpl, "%s", "b=%d");
  const kvt::TemplatePlans after({tmpl});
  EXPECT_EQ(fill_template(&after, tmpl, {7}, 100), "b=7");
}

}  // namespace
