// EUC-KR/UTF-8 conversion: every two-byte cell against glibc's CP949
// converter, the KS X 1001 syllables both ways, malformed input in both
// directions, exact result sizes, and the bounds of the string forms.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KVTBaseE2U.h"
#include "KVTBaseMemory.h"
#include "TrackedMemory.h"

namespace {

const std::string kReplacement = "\xef\xbf\xbd";

// EUC-KR to UTF-8 through the core function; checks the result's size
// unless told not to (reading the tracked memory table is slow).
std::string ToUtf8(const std::string &euc, bool checkSize = true)
{
    // A buffer of exactly the input's size, so a read past it is caught.
    std::vector<unsigned char> input(euc.begin(), euc.end());
    const KVT_BASE_E2U_TEXT in{input.data(), input.size()};
    KVT_BASE_E2U_TEXT out{};
    const kvt::test::TrackedUse before = checkSize ? kvt::test::Tracked() : kvt::test::TrackedUse{};
    KVTBaseE2UEuckrToUtf8(&in, &out, &KVTBaseE2UKscParam);
    if (out.text == nullptr) {
        ADD_FAILURE() << "no result";
        return "";
    }
    if (checkSize) {
        const kvt::test::TrackedUse during = kvt::test::Tracked();
        EXPECT_EQ(during.blocks, before.blocks + 1);
        EXPECT_EQ(during.bytes, before.bytes + static_cast<int>(out.length) + 1) << "exactly the length plus one";
    }
    EXPECT_EQ(out.text[out.length], '\0');
    EXPECT_EQ(std::strlen(reinterpret_cast<char *>(out.text)), out.length);
    std::string result(reinterpret_cast<char *>(out.text), out.length);
    EXPECT_EQ(KVTBaseMemoryFree(out.text), 0);
    return result;
}

// UTF-8 to EUC-KR through the core function; checks the result's size
// (unless told not to) and that the input record is moved over the input.
std::string ToEucKr(const std::string &utf, bool checkSize = true)
{
    std::vector<unsigned char> input(utf.begin(), utf.end());
    KVT_BASE_E2U_TEXT in{input.data(), input.size()};
    unsigned char *out = nullptr;
    const kvt::test::TrackedUse before = checkSize ? kvt::test::Tracked() : kvt::test::TrackedUse{};
    KVTBaseE2UUtf8ToEuckr(&in, &out);
    if (out == nullptr) {
        ADD_FAILURE() << "no result";
        return "";
    }
    if (checkSize) {
        EXPECT_EQ(kvt::test::Tracked().bytes, before.bytes + static_cast<int>(utf.size()) + 1);
    }
    EXPECT_EQ(in.text, input.data() + input.size());
    EXPECT_EQ(in.length, 0u);
    std::string result(reinterpret_cast<char *>(out));
    EXPECT_LE(result.size(), utf.size());
    EXPECT_EQ(KVTBaseMemoryFree(out), 0);
    return result;
}

std::string Utf8Of(uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// glibc's reading of one CP949 pair as UTF-8; empty when it has none.
std::string GlibcCp949(iconv_t cd, unsigned char lead, unsigned char trail)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[8];
    char *ip = in;
    char *op = out;
    size_t il = sizeof in;
    size_t ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) {
        return "";
    }
    return std::string(out, static_cast<size_t>(op - out));
}

TEST(E2U, EveryTwoByteCellAgreesWithGlibcCp949)
{
    iconv_t cd = iconv_open("UTF-8", "CP949");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "glibc's CP949 converter";
    int replaced = 0;
    for (unsigned lead = 0x81; lead <= 0xFD; ++lead) {
        for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
            const auto l = static_cast<unsigned char>(lead);
            const auto t = static_cast<unsigned char>(trail);
            const std::string ours = ToUtf8(std::string{static_cast<char>(l), static_cast<char>(t)}, false);
            std::string expected = GlibcCp949(cd, l, t);
            if (expected.empty() || (lead == 0xA2 && (trail == 0xE6 || trail == 0xE7))) {
                expected = kReplacement;
            }
            ASSERT_EQ(ours, expected) << std::hex << lead << " " << trail;
            replaced += ours == kReplacement ? 1 : 0;
        }
    }
    iconv_close(cd);
    EXPECT_EQ(replaced, 6704);
}

TEST(E2U, EucKrToUtf8Cases)
{
    const struct {
        std::string euc;
        std::string utf;
    } cases[] = {
        {"", ""},
        {"plain ASCII 0-9 ~\x7f", "plain ASCII 0-9 ~\x7f"},
        {"\xb0\xa1", "\xea\xb0\x80"},                         // U+AC00
        {"\xc8\xfe", "\xed\x9e\x9d"},                         // U+D79D
        {"\x81\x41", "\xea\xb0\x82"},                         // U+AC02, beyond KS X 1001
        {"\xa1\xa4", "\xc2\xb7"},                             // U+00B7: two UTF-8 bytes
        {"\xa2\xe6", kReplacement},                           // euro sign: not taken
        {"\xa2\xe7", kReplacement},                           // registered sign: not taken
        {"a\xb0", "a" + kReplacement},                        // lead ends the input
        {"\xff\x41z", kReplacement + "z"},                    // bad lead takes its trail
        {"\x80\x80", kReplacement},
        {"\x81\x5b", kReplacement},                           // undefined cell
        {"\xb0\x20x", kReplacement + "x"},                    // trail below the range
        {std::string("\xb0\x00y", 3), kReplacement + "y"},    // zero trail in a counted text
        {"\xc7\xd1\xb1\xdb OK", "\xed\x95\x9c\xea\xb8\x80 OK"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToUtf8(c.euc), c.utf) << c.euc;
    }
}

TEST(E2U, Utf8ToEucKrCases)
{
    const struct {
        std::string utf;
        std::string euc;
    } cases[] = {
        {"", ""},
        {"plain ASCII 0-9 ~\x7f", "plain ASCII 0-9 ~\x7f"},
        {"\xea\xb0\x80", "\xb0\xa1"},             // U+AC00
        {"\xed\x9e\x9d", "\xc8\xfe"},             // U+D79D, the last KS X 1001 syllable
        {"\xed\x95\x9c\xea\xb8\x80!", "\xc7\xd1\xb1\xdb!"},
        {"\xea\xb0\x82", "?"},                    // U+AC02: not among the 2,350
        {"\xed\x9e\xa3", "?"},                    // U+D7A3, the last syllable
        {"\xc2\xb7", "?"},                        // two-byte character
        {"\xe2\x82\xac", "?"},                    // euro sign
        {"\xf0\x9f\x98\x80x", "?x"},              // four-byte character
        {"\x80\xbfz", "??z"},                     // stray continuation bytes
        {"\xea\xb0", "??"},                       // cut off by the end
        {"\xea", "?"},
        {"\xea" "00", "?00"},                     // lead followed by ASCII: the ASCII stays
        {"\xe0\x80\x80", "?"},                    // overlong form: one character
        {"\xed\xa0\x80", "?"},                    // surrogate
        {"\xc0\xaf", "??"},                       // overlong two-byte lead
        {"\xf8\x88\x80\x80\x80", "?????"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ToEucKr(c.utf), c.euc) << c.utf;
    }
}

TEST(E2U, EveryKsX1001SyllableConvertsBothWays)
{
    int count = 0;
    uint32_t previous = 0;
    for (unsigned lead = 0xB0; lead <= 0xC8; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string euc{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf = ToUtf8(euc, false);
            ASSERT_EQ(utf.size(), 3u);
            const uint32_t cp = (static_cast<unsigned char>(utf[0]) & 0x0Fu) << 12 |
                                (static_cast<unsigned char>(utf[1]) & 0x3Fu) << 6 |
                                (static_cast<unsigned char>(utf[2]) & 0x3Fu);
            ASSERT_GE(cp, 0xAC00u);
            ASSERT_LE(cp, 0xD7A3u);
            ASSERT_GT(cp, previous) << "KS X 1001 orders its syllables";
            previous = cp;
            ASSERT_EQ(ToEucKr(utf, false), euc) << std::hex << lead << " " << trail;
            ++count;
        }
    }
    EXPECT_EQ(count, 2350);
}

// Of all 11,172 syllables, exactly the 2,350 of KS X 1001 get a code.
TEST(E2U, OnlyKsX1001SyllablesGetACode)
{
    std::string all;
    for (uint32_t cp = 0xAC00; cp <= 0xD7A3; ++cp) {
        all += Utf8Of(cp);
    }
    const std::string euc = ToEucKr(all);
    size_t coded = 0;
    size_t unmapped = 0;
    for (size_t i = 0; i < euc.size();) {
        if (euc[i] == '?') {
            ++unmapped;
            ++i;
        } else {
            ++coded;
            i += 2;
        }
    }
    EXPECT_EQ(coded, 2350u);
    EXPECT_EQ(unmapped, 11172u - 2350u);
    EXPECT_EQ(ToUtf8(euc).size(), 2350u * 3 + unmapped);
}

TEST(E2U, StringForms)
{
    char dest[64];
    std::memset(dest, 'x', sizeof dest);
    EXPECT_EQ(KVTBaseE2UEuc2Utf(dest, nullptr), 0);
    EXPECT_EQ(KVTBaseE2UUtf2Euc(dest, nullptr), 0);
    EXPECT_EQ(dest[0], 'x') << "a null source leaves the destination";
    EXPECT_EQ(KVTBaseE2UEuc2Utf(nullptr, "a"), -1);
    EXPECT_EQ(KVTBaseE2UUtf2Euc(nullptr, "a"), -1);

    const kvt::test::TrackedUse before = kvt::test::Tracked();
    EXPECT_EQ(KVTBaseE2UEuc2Utf(dest, "\xc7\xd1 A"), 0);
    EXPECT_STREQ(dest, "\xed\x95\x9c A");
    EXPECT_EQ(KVTBaseE2UUtf2Euc(dest, "\xed\x95\x9c A"), 0);
    EXPECT_STREQ(dest, "\xc7\xd1 A");
    EXPECT_EQ(KVTBaseE2UEuc2Utf(dest, ""), 0);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(kvt::test::Tracked(), before) << "the converted buffers are given back";

    KVT_BASE_E2U_TEXT out{reinterpret_cast<unsigned char *>(dest), 9};
    KVTBaseE2UEuckrToUtf8(nullptr, &out, &KVTBaseE2UKscParam);
    EXPECT_EQ(out.text, nullptr);
    EXPECT_EQ(out.length, 0u);
}

// The string forms fill the room their callers give: three bytes per EUC-KR
// byte plus one, one per UTF-8 byte plus one. Buffers of exactly that size
// let the sanitizer build catch any byte written past them.
TEST(E2U, StringFormsStayInTheirRoom)
{
    std::mt19937 rng(949);
    std::vector<std::string> inputs = {"\xb0", "\xb0\xa1\xb0", "\xff", "\x81\x41\xfe"};
    for (int i = 0; i < 2000; ++i) {
        std::string s(rng() % 40, '\0');
        for (auto &c : s) {
            c = static_cast<char>(1 + rng() % 255);  // no zero byte inside
        }
        inputs.push_back(s);
    }
    int full = 0;
    for (const std::string &s : inputs) {
        auto utf = std::make_unique<char[]>(3 * s.size() + 1);
        ASSERT_EQ(KVTBaseE2UEuc2Utf(utf.get(), s.c_str()), 0);
        full += !s.empty() && std::strlen(utf.get()) == 3 * s.size() ? 1 : 0;
        auto euc = std::make_unique<char[]>(s.size() + 1);
        ASSERT_EQ(KVTBaseE2UUtf2Euc(euc.get(), s.c_str()), 0);
        ASSERT_LE(std::strlen(euc.get()), s.size());
        // Whatever came out of the EUC-KR reading is well-formed UTF-8 that
        // comes back as KS X 1001 text or '?'.
        const std::string back = ToEucKr(utf.get(), false);
        ASSERT_LE(back.size(), std::strlen(utf.get()));
    }
    EXPECT_GT(full, 0) << "a lone lead byte takes the whole room";
}

TEST(E2U, RoundTripOfKsX1001Text)
{
    // Every KS X 1001 syllable and ASCII between them, in a random order.
    std::mt19937 rng(1001);
    std::string euc;
    for (int i = 0; i < 5000; ++i) {
        if (rng() % 3 == 0) {
            euc += static_cast<char>(0x20 + rng() % 0x5F);
        } else {
            euc += static_cast<char>(0xB0 + rng() % 25);
            euc += static_cast<char>(0xA1 + rng() % 94);
        }
    }
    EXPECT_EQ(ToEucKr(ToUtf8(euc)), euc);
}

} // namespace
