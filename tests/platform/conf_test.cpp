// Configuration sections and settings binding in the stand-in server.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "aaad_host.h"

namespace {

// The parser writes these fields at the offsets kTable names.
struct Record {
  char *text;
  int number;
  int flag;
  char *unset;
};

// Each entry gives a setting name, its type, the field offset and default text; the all-null entry
// ends the table. "unset" has no default, so its field stays nullptr when absent.
const CONF_PARSER kTable[] = {
    {"text", PW_TYPE_STRING_PTR, offsetof(Record, text), nullptr, "dflt"},
    {"number", PW_TYPE_CONF_INTEGER, offsetof(Record, number), nullptr, "5"},
    {"flag", PW_TYPE_BOOLEAN, offsetof(Record, flag), nullptr, "no"},
    {"unset", PW_TYPE_STRING_PTR, offsetof(Record, unset), nullptr, nullptr},
    {nullptr, -1, 0, nullptr, nullptr},
};

CONF_SECTION *parse(const char *text) {
  char err[256];
  CONF_SECTION *root = aaad_conf_parse(text, err, sizeof err);
  EXPECT_NE(root, nullptr) << err;
  return root;
}

TEST(Conf, ReadsSectionsWithInstanceNamesAndQuotedValues) {
  // The text value mixes escaped quotes, \r and a trailing comment; number is hex, 0x10 = 16.
  CONF_SECTION *root = parse(
      "# comment\n"
      "modules {\n"
      "  Kvtotp one {\n"
      "    text = \"a \\\"b\\\"\\r\"  # trailing\n"
      "    number = 0x10\n"
      "    flag = yes\n"
      "  }\n"
      "}\n");
  ASSERT_NE(root, nullptr);
  CONF_SECTION *cs = aaad_conf_subsection(aaad_conf_subsection(root, "modules", nullptr), "Kvtotp", nullptr);
  ASSERT_NE(cs, nullptr);
  // Name1 is the section's type word and Name2 its instance name, "one".
  EXPECT_STREQ(KVTRadMlibConfFileSectionName1(cs), "Kvtotp");
  EXPECT_STREQ(KVTRadMlibConfFileSectionName2(cs), "one");
  Record rec{};
  aaad_log_set_stream(nullptr);
  ASSERT_EQ(KVTRadMlibConfFileSectionParse(cs, &rec, kTable), 0);
  EXPECT_STREQ(rec.text, "a \"b\"\r");
  EXPECT_EQ(rec.number, 16);
  EXPECT_EQ(rec.flag, 1);
  EXPECT_EQ(rec.unset, nullptr);
  // The parsed string belongs to the caller, who frees it.
  free(rec.text);
  aaad_conf_free(root);
}

TEST(Conf, DefaultsApplyToAnEmptySection) {
  CONF_SECTION *cs = aaad_conf_section_new("x", nullptr);
  Record rec{};
  // With no settings every field takes its default: "dflt", 5, and "no" as 0. A section made
  // without a second name has Name2 nullptr.
  ASSERT_EQ(KVTRadMlibConfFileSectionParse(cs, &rec, kTable), 0);
  EXPECT_STREQ(rec.text, "dflt");
  EXPECT_EQ(rec.number, 5);
  EXPECT_EQ(rec.flag, 0);
  EXPECT_EQ(KVTRadMlibConfFileSectionName2(cs), nullptr);
  free(rec.text);
  aaad_conf_free(cs);
}

TEST(Conf, BadValuesAreRefused) {
  aaad_log_set_stream(nullptr);
  // Refused are trailing letters, a number beyond int range, and a word that is not a boolean.
  for (auto [key, value] : {std::pair{"number", "12abc"}, {"number", "99999999999"}, {"flag", "maybe"}}) {
    CONF_SECTION *cs = aaad_conf_section_new("x", nullptr);
    aaad_conf_set(cs, key, value);
    Record rec{};
    EXPECT_LT(KVTRadMlibConfFileSectionParse(cs, &rec, kTable), 0) << key << "=" << value;
    // rec.text may or may not be set when parsing stops; free of nullptr does nothing.
    free(rec.text);
    aaad_conf_free(cs);
  }
}

TEST(Conf, SampleModuleSectionsRead) {
  char err[256];
  CONF_SECTION *root = aaad_conf_read(KVT_SAMPLE_MODULES_CONF, err, sizeof err);
  ASSERT_NE(root, nullptr) << err;
  const CONF_SECTION *modules = aaad_conf_subsection(root, "modules", nullptr);
  for (const char *name : {"Kvtotp", "Kvtdouble"}) {
    const CONF_SECTION *cs = aaad_conf_subsection(modules, name, nullptr);
    ASSERT_NE(cs, nullptr) << name;
    // Both sample sections must name the same driver.
    EXPECT_STREQ(aaad_conf_get(cs, "driver"), "AAAsql_mysql");
  }
  aaad_conf_free(root);
}

TEST(Conf, SyntaxErrorsNameTheLine) {
  char err[256];
  EXPECT_EQ(aaad_conf_parse("a {\n b = \"open\n}\n", err, sizeof err), nullptr);
  EXPECT_NE(std::string(err).find("[2]"), std::string::npos) << err;
  EXPECT_EQ(aaad_conf_parse("a {\n", err, sizeof err), nullptr);
  EXPECT_EQ(aaad_conf_parse("}\n", err, sizeof err), nullptr);
}

}  // namespace
