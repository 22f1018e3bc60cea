// The configuration tokenizer: operators, bare words and quoted texts with
// backslash escapes.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "KVTBaseConfInternal.h"
#include "KVTBaseString.h"

// Tried in this order: the first row that matches wins, so two-character
// operators stand before the one-character operators they begin with.
const KVT_BASE_CONF_NAME_NUMBER KVTBaseConfTokenLists[] = {
    {"=~", KVT_BASE_CONF_TOKEN_REG_EQ},   {"!~", KVT_BASE_CONF_TOKEN_REG_NE},
    {"{", KVT_BASE_CONF_TOKEN_LCBRACE},   {"}", KVT_BASE_CONF_TOKEN_RCBRACE},
    {"(", KVT_BASE_CONF_TOKEN_LBRACE},    {")", KVT_BASE_CONF_TOKEN_RBRACE},
    {",", KVT_BASE_CONF_TOKEN_COMMA},     {"+=", KVT_BASE_CONF_TOKEN_ADD},
    {"-=", KVT_BASE_CONF_TOKEN_SUB},      {":=", KVT_BASE_CONF_TOKEN_SET},
    {"=*", KVT_BASE_CONF_TOKEN_CMP_TRUE}, {"!*", KVT_BASE_CONF_TOKEN_CMP_FALSE},
    {"==", KVT_BASE_CONF_TOKEN_CMP_EQ},   {"=", KVT_BASE_CONF_TOKEN_EQUALS},
    {"!=", KVT_BASE_CONF_TOKEN_NE},       {">=", KVT_BASE_CONF_TOKEN_GE},
    {">", KVT_BASE_CONF_TOKEN_GT},        {"<=", KVT_BASE_CONF_TOKEN_LE},
    {"<", KVT_BASE_CONF_TOKEN_LT},        {"#", KVT_BASE_CONF_TOKEN_HASH},
    {";", KVT_BASE_CONF_TOKEN_SEMICOLON}, {nullptr, 0},
};

namespace kvt::base::conf {

const KVT_BASE_CONF_NAME_NUMBER *MatchOperator(const char *p)
{
    for (const KVT_BASE_CONF_NAME_NUMBER *row = KVTBaseConfTokenLists; row->name != nullptr; ++row) {
        if (row->name[0] == p[0] && (row->name[1] == '\0' || row->name[1] == p[1])) {
            return row;
        }
    }
    return nullptr;
}

} // namespace kvt::base::conf

namespace {

using kvt::base::conf::MatchOperator;

const char *SkipSpace(const char *p)
{
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

// Token code of a quoted text by its opening quote; 0 for another character.
int QuoteCode(char c)
{
    switch (c) {
    case '"':
        return KVT_BASE_CONF_TOKEN_DOUBLE_QUOTED;
    case '\'':
        return KVT_BASE_CONF_TOKEN_SINGLE_QUOTED;
    case '`':
        return KVT_BASE_CONF_TOKEN_BACK_QUOTED;
    default:
        return 0;
    }
}

// The byte an escaped character at p stands for; *consumed gets how many
// characters of the text it takes (an octal number takes three, never more
// than the text has).
char Unescape(const char *p, int *consumed)
{
    *consumed = 1;
    switch (*p) {
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        break;
    }
    if (isdigit(static_cast<unsigned char>(*p))) {
        unsigned value = 0;
        if (sscanf(p, "%3o", &value) == 1) {
            *consumed = static_cast<int>(strnlen(p, 3));
            return static_cast<char>(value);
        }
    }
    return *p;  // quotes, '8', '9', a backslash and every other character
}

// The shared core: operators are recognised only when withOperators is set.
int GetTokenThing(char **ptr, char *out, int size, bool withOperators)
{
    if (out != nullptr && size > 0) {
        out[0] = '\0';
    }
    if (ptr == nullptr || *ptr == nullptr || out == nullptr) {
        return KVT_BASE_CONF_TOKEN_EOL;
    }
    const char *p = SkipSpace(*ptr);
    if (*p == '\0') {
        *ptr = const_cast<char *>(p);
        return KVT_BASE_CONF_TOKEN_EOL;
    }
    if (withOperators) {
        if (const KVT_BASE_CONF_NAME_NUMBER *op = MatchOperator(p); op != nullptr) {
            KVTBaseStringNCpy(out, op->name, size);
            *ptr = const_cast<char *>(SkipSpace(p + strlen(op->name)));
            return op->number;
        }
    }
    const char quote = QuoteCode(*p) != 0 ? *p : '\0';
    if (quote != '\0') {
        ++p;
    }
    int stored = 0;
    int steps = 0;
    bool escaped = false;
    while (*p != '\0' && steps < size - 1) {
        if (escaped) {
            int consumed = 1;
            out[stored++] = Unescape(p, &consumed);
            ++steps;
            p += consumed;
            escaped = false;
            continue;
        }
        if (*p == '\\') {
            escaped = true;
            ++steps;
            ++p;
            continue;
        }
        if (quote != '\0') {
            if (*p == quote) {
                ++p;
                break;
            }
        } else if (isspace(static_cast<unsigned char>(*p)) || (withOperators && MatchOperator(p) != nullptr)) {
            break;
        }
        out[stored++] = *p++;
        ++steps;
    }
    if (size > 0) {
        out[stored] = '\0';
    }
    *ptr = const_cast<char *>(SkipSpace(p));
    return quote != '\0' ? QuoteCode(quote) : KVT_BASE_CONF_TOKEN_BARE_WORD;
}

} // namespace

int KVTBaseConfGetToken(char **ptr, char *out, int size) noexcept
{
    return GetTokenThing(ptr, out, size, true);
}

int KVTBaseConfGetWord(char **ptr, char *out, int size) noexcept
{
    return GetTokenThing(ptr, out, size, false) == KVT_BASE_CONF_TOKEN_EOL ? 0 : 1;
}

int KVTBaseConfGetBareWord(char **ptr, char *out, int size) noexcept
{
    return GetTokenThing(ptr, out, size, false) == KVT_BASE_CONF_TOKEN_BARE_WORD ? 1 : 0;
}
