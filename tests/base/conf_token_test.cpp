// The configuration tokenizer: operators in table order, words, quotes,
// escapes, and the cut at the output's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVTBaseConfParse.h"

namespace {

// Selects which of the three reader functions a case calls.
enum class Call { Token, Word, BareWord };

// size is the output capacity handed to the reader, and result is its return value.
struct TokenCase {
    const char *name;
    Call call;
    const char *input;
    int size;
    int result;
    const char *out;
    const char *rest;  // what ptr points at afterwards
};

class ConfToken : public ::testing::TestWithParam<TokenCase> {};

// Runs one reader on a mutable copy of the input, since each reader advances ptr past what it
// consumed.
TEST_P(ConfToken, ReadsOneToken)
{
    const TokenCase &c = GetParam();
    std::string text = c.input;
    char *ptr = text.data();
    // Eight spare 'Z' bytes past size let the last check catch any write beyond the capacity the
    // reader was given.
    std::vector<char> out(static_cast<size_t>(c.size) + 8, 'Z');
    int result = 0;
    switch (c.call) {
    case Call::Token:
        result = KVTBaseConfGetToken(&ptr, out.data(), c.size);
        break;
    case Call::Word:
        result = KVTBaseConfGetWord(&ptr, out.data(), c.size);
        break;
    case Call::BareWord:
        result = KVTBaseConfGetBareWord(&ptr, out.data(), c.size);
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::string(out.data()), c.out);
    EXPECT_EQ(std::string(ptr), c.rest);
    EXPECT_EQ(out[static_cast<size_t>(c.size)], 'Z') << "wrote past size";
}

// Large enough that no case using it is cut short.
constexpr int kBig = 64;

// Results 2 to 22 are operator codes; 23 is a plain word; 24, 25 and 26 are double, single and
// back quotes; 1 is the end of input. CutAtSize keeps size-1 = 3 characters and leaves the rest.
// In BackslashCountsAsAStep the cut counts input characters, so "\t" and "b" use three steps and
// give two output bytes. OperatorCutToSize still consumes all of "=~" and returns 17. GetWord
// returns 1 for a word and 0 at the end, while GetBareWord returns 0 for a quoted word yet
// consumes it.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfToken,
    ::testing::Values(
        TokenCase{"End", Call::Token, "   \t ", kBig, 1, "", ""},
        TokenCase{"Empty", Call::Token, "", kBig, 1, "", ""},
        TokenCase{"Brace", Call::Token, " { a", kBig, 2, "{", "a"},
        TokenCase{"CloseBrace", Call::Token, "}", kBig, 3, "}", ""},
        TokenCase{"Parens", Call::Token, "(x", kBig, 4, "(", "x"},
        TokenCase{"CloseParen", Call::Token, ")", kBig, 5, ")", ""},
        TokenCase{"Comma", Call::Token, ",", kBig, 6, ",", ""},
        TokenCase{"Semicolon", Call::Token, ";", kBig, 7, ";", ""},
        TokenCase{"Add", Call::Token, "+= 1", kBig, 8, "+=", "1"},
        TokenCase{"Sub", Call::Token, "-=1", kBig, 9, "-=", "1"},
        TokenCase{"Set", Call::Token, ":=", kBig, 10, ":=", ""},
        TokenCase{"Equals", Call::Token, "= v", kBig, 11, "=", "v"},
        TokenCase{"NotEqual", Call::Token, "!=", kBig, 12, "!=", ""},
        TokenCase{"GreaterEqual", Call::Token, ">=", kBig, 13, ">=", ""},
        TokenCase{"Greater", Call::Token, "> 1", kBig, 14, ">", "1"},
        TokenCase{"LessEqual", Call::Token, "<=", kBig, 15, "<=", ""},
        TokenCase{"Less", Call::Token, "<", kBig, 16, "<", ""},
        TokenCase{"Matches", Call::Token, "=~ x", kBig, 17, "=~", "x"},
        TokenCase{"NotMatches", Call::Token, "!~", kBig, 18, "!~", ""},
        TokenCase{"Present", Call::Token, "=*", kBig, 19, "=*", ""},
        TokenCase{"Absent", Call::Token, "!*", kBig, 20, "!*", ""},
        TokenCase{"CompareEqual", Call::Token, "==", kBig, 21, "==", ""},
        TokenCase{"Hash", Call::Token, "# note", kBig, 22, "#", "note"},
        TokenCase{"WordStopsAtOperator", Call::Token, "a=b", kBig, 23, "a", "=b"},
        TokenCase{"WordStopsAtBlank", Call::Token, "abc def", kBig, 23, "abc", "def"},
        TokenCase{"BangAloneIsAWord", Call::Token, "!x", kBig, 23, "!x", ""},
        TokenCase{"DoubleQuoted", Call::Token, "\"a = b\" c", kBig, 24, "a = b", "c"},
        TokenCase{"SingleQuoted", Call::Token, "'a b'", kBig, 25, "a b", ""},
        TokenCase{"BackQuoted", Call::Token, "`ls -l`", kBig, 26, "ls -l", ""},
        TokenCase{"UnclosedQuoteRunsToTheEnd", Call::Token, "\"a b", kBig, 24, "a b", ""},
        TokenCase{"OtherQuoteInside", Call::Token, "\"it's\"", kBig, 24, "it's", ""},
        TokenCase{"EscapedQuote", Call::Token, "\"a\\\"b\"", kBig, 24, "a\"b", ""},
        TokenCase{"EscapedBlank", Call::Token, "a\\ b c", kBig, 23, "a b", "c"},
        TokenCase{"EscapeNewlineReturnTab", Call::Token, "\\n\\r\\t", kBig, 23, "\n\r\t", ""},
        TokenCase{"EscapeOctal", Call::Token, "\\101B", kBig, 23, "AB", ""},
        TokenCase{"EscapeOctalShort", Call::Token, "\\7x", kBig, 23, "\a", ""},
        TokenCase{"EscapeOctalAtTheEnd", Call::Token, "a\\1", kBig, 23, "a\001", ""},
        TokenCase{"EscapeNine", Call::Token, "\\9", kBig, 23, "9", ""},
        TokenCase{"EscapeOther", Call::Token, "\\q\\\\", kBig, 23, "q\\", ""},
        TokenCase{"EscapedOperator", Call::Token, "a\\=b", kBig, 23, "a=b", ""},
        TokenCase{"CutAtSize", Call::Token, "abcdefgh", 4, 23, "abc", "defgh"},
        TokenCase{"BackslashCountsAsAStep", Call::Token, "\\tbcdef", 4, 23, "\tb", "cdef"},
        TokenCase{"OperatorCutToSize", Call::Token, "=~", 2, 17, "=", ""},
        TokenCase{"WordKeepsOperators", Call::Word, " a=b c", kBig, 1, "a=b", "c"},
        TokenCase{"WordQuoted", Call::Word, "'a b'", kBig, 1, "a b", ""},
        TokenCase{"WordAtTheEnd", Call::Word, "  ", kBig, 0, "", ""},
        TokenCase{"WordBrace", Call::Word, "{", kBig, 1, "{", ""},
        TokenCase{"BareWord", Call::BareWord, "abc d", kBig, 1, "abc", "d"},
        TokenCase{"BareWordQuotedIsConsumed", Call::BareWord, "\"a b\" c", kBig, 0, "a b", "c"},
        TokenCase{"BareWordAtTheEnd", Call::BareWord, "", kBig, 0, "", ""}),
    [](const ::testing::TestParamInfo<TokenCase> &info) { return std::string(info.param.name); });

// Pins the table order: every two-character operator comes before the one-character operator that
// is its prefix, e.g. "=~", "=*" and "==" before "=", and ">=" before ">".
TEST(ConfTokenLists, OrderOfTheOperatorTable)
{
    std::string order;
    // The table ends at the first row whose name is null.
    for (const KVT_BASE_CONF_NAME_NUMBER *row = KVTBaseConfTokenLists; row->name != nullptr; ++row) {
        order += std::string(row->name) + " ";
    }
    EXPECT_EQ(order, "=~ !~ { } ( ) , += -= := =* !* == = != >= > <= < # ; ");
}

} // namespace
