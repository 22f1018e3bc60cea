// Numbers read from rows and peers' texts as strtol reads them, held within int.
#include <gtest/gtest.h>

#include <climits>

#include "decimal.h"

namespace {

// Each row pairs a text with the int decimal_int must return: null, empty or non-numeric text
// gives 0, parsing stops at the first non-digit, and values outside int saturate. For example,
// "2147483648" gives INT_MAX and "-2147483649" gives INT_MIN.
TEST(DecimalInt, ReadsTheLeadingNumberAsStrtolDoesAndHoldsItWithinInt) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {
      {nullptr, 0},         {"", 0},           {"abc", 0},           {"0", 0},
      {"7", 7},             {"12abc", 12},     {" 12", 12},          {"\t-3", -3},
      {"+4", 4},            {"-0", 0},         {"123456789", 123456789},
      {"1234567890", 1234567890},              {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX},       {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
      {"000000000012", 12}, {"12 34", 12},
  };
  // The text is streamed with any failure so the failing row can be found; a null text prints as
  // NULL because streaming a null char pointer is undefined.
  for (const Case &c : cases) EXPECT_EQ(kvt::decimal_int(c.text), c.value) << (c.text ? c.text : "NULL");
}

}  // namespace
