// The Korean conversion's direct tables against glibc's iconv, both ways:
// every two-byte cell's character comes back to its cell exactly when it is
// one of the KS X 1001 syllables that glibc's EUC-KR knows, and random text
// converts as glibc says character by character. The fast path of the code
// page 949 table agrees with the cell-by-cell reading of a caller's table.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KVTBaseE2U.h"
#include "KVTBaseMemory.h"

namespace {

std::string ToUtf8(const std::string &euc, const KVT_BASE_E2U_PARAM *param = &KVTBaseE2UKscParam)
{
    std::vector<unsigned char> input(euc.begin(), euc.end());
    const KVT_BASE_E2U_TEXT in{input.data(), input.size()};
    KVT_BASE_E2U_TEXT out{};
    KVTBaseE2UEuckrToUtf8(&in, &out, param);
    EXPECT_NE(out.text, nullptr);
    std::string result(reinterpret_cast<char *>(out.text), out.length);
    KVTBaseMemoryFree(out.text);
    return result;
}

std::string ToEucKr(const std::string &utf)
{
    std::vector<unsigned char> input(utf.begin(), utf.end());
    KVT_BASE_E2U_TEXT in{input.data(), input.size()};
    unsigned char *out = nullptr;
    KVTBaseE2UUtf8ToEuckr(&in, &out);
    EXPECT_NE(out, nullptr);
    std::string result(reinterpret_cast<char *>(out));
    KVTBaseMemoryFree(out);
    return result;
}

// glibc's conversion of a whole text; empty when it refuses any of it.
class Glibc {
public:
    Glibc(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Glibc()
    {
        if (Ready()) {
            iconv_close(cd_);
        }
    }
    bool Ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    std::string operator()(const std::string &text) const
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out(4 * text.size() + 4, '\0');
        char *ip = const_cast<char *>(text.data());
        char *op = out.data();
        size_t il = text.size();
        size_t ol = out.size();
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) {
            return "";
        }
        out.resize(out.size() - ol);
        return out;
    }

private:
    iconv_t cd_;
};

bool IsSyllable(const std::string &utf)
{
    return utf.size() == 3 && utf >= "\xea\xb0\x80" && utf <= "\xed\x9e\xa3";
}

// Bytes of the well-formed UTF-8 character that lead starts.
size_t Utf8Length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// What our UTF-8 to EUC-KR gives for one well-formed character.
std::string ExpectedEucKr(const Glibc &toEucKr, const std::string &utf)
{
    if (utf.size() == 1) {
        return utf;
    }
    const std::string euc = IsSyllable(utf) ? toEucKr(utf) : "";
    return euc.empty() ? "?" : euc;
}

TEST(E2UTables, EveryCellBothWaysAgainstGlibc)
{
    const Glibc fromCp949("UTF-8", "CP949");
    const Glibc toEucKr("EUC-KR", "UTF-8");
    ASSERT_TRUE(fromCp949.Ready() && toEucKr.Ready());
    int back = 0;
    for (unsigned lead = 0x81; lead <= 0xFD; ++lead) {
        for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
            const std::string cell{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf = ToUtf8(cell);
            std::string glibc = fromCp949(cell);
            if (glibc.empty() || (lead == 0xA2 && (trail == 0xE6 || trail == 0xE7))) {
                glibc = "\xef\xbf\xbd";
            }
            ASSERT_EQ(utf, glibc) << std::hex << lead << " " << trail;
            const std::string euc = ToEucKr(utf);
            ASSERT_EQ(euc, ExpectedEucKr(toEucKr, utf)) << std::hex << lead << " " << trail;
            if (euc != "?") {
                ASSERT_EQ(euc, cell) << "a syllable comes back to its own cell";
                ++back;
            }
        }
    }
    EXPECT_EQ(back, 2350);
}

TEST(E2UTables, EverySyllableAgainstGlibcEucKr)
{
    const Glibc toEucKr("EUC-KR", "UTF-8");
    ASSERT_TRUE(toEucKr.Ready());
    std::string all;
    std::string expected;
    for (uint32_t cp = 0xAC00; cp <= 0xD7A3; ++cp) {
        const std::string utf{static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (cp & 0x3F))};
        all += utf;
        expected += ExpectedEucKr(toEucKr, utf);
    }
    EXPECT_EQ(ToEucKr(all), expected);
}

// Random well-formed text: ASCII runs of any length (so the eight-byte copy
// starts and stops anywhere), syllables in and out of KS X 1001, and other
// characters of two, three and four bytes.
TEST(E2UTables, RandomTextAgainstGlibcCharacterByCharacter)
{
    const Glibc toEucKr("EUC-KR", "UTF-8");
    const Glibc fromCp949("UTF-8", "CP949");
    ASSERT_TRUE(toEucKr.Ready() && fromCp949.Ready());
    std::mt19937 rng(1001);
    for (int text = 0; text < 300; ++text) {
        std::string utf;
        std::string expected;
        for (int n = static_cast<int>(rng() % 60); n > 0; --n) {
            std::string c;
            switch (rng() % 4) {
            case 0:
                c = std::string(1 + rng() % 20, static_cast<char>(0x20 + rng() % 0x5F));
                break;
            case 1: {
                const uint32_t cp = 0xAC00 + rng() % 11172;
                c = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (cp & 0x3F))};
                break;
            }
            case 2:
                c = fromCp949(std::string{static_cast<char>(0xA1 + rng() % 12), static_cast<char>(0xA1 + rng() % 94)});
                break;
            default:
                c = rng() % 2 == 0 ? "\xc3\xa9" : "\xf0\x9f\x98\x80";
            }
            if (c.empty()) {
                continue;  // a cell the code page leaves empty
            }
            utf += c;
            for (size_t i = 0; i < c.size();) {
                const size_t n1 = Utf8Length(static_cast<unsigned char>(c[i]));
                expected += ExpectedEucKr(toEucKr, c.substr(i, n1));
                i += n1;
            }
        }
        ASSERT_EQ(ToEucKr(utf), expected) << utf;
    }
}

// The code page 949 table read through a descriptor of its own, not the
// library's, takes the cell-by-cell path: both give the same text for any
// bytes. A small table of the caller's shows that its geometry is used.
TEST(E2UTables, CallersTablesAreReadCellByCell)
{
    const KVT_BASE_E2U_PARAM copy = KVTBaseE2UKscParam;
    std::vector<uint16_t> table(KVTBaseE2UKscParam.table,
                                KVTBaseE2UKscParam.table + KVTBaseE2UKscParam.numLeads * KVTBaseE2UKscParam.numTrails);
    const KVT_BASE_E2U_PARAM moved{copy.firstLead, copy.firstTrail, copy.numLeads, copy.numTrails, table.data()};
    std::mt19937 rng(949);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes(rng() % 40, '\0');
        for (auto &b : bytes) {
            const unsigned r = rng() % 8;
            b = static_cast<char>(r < 3 ? 0x20 + rng() % 0x5F : r < 7 ? 0x80 + rng() % 0x80 : rng() % 0x100);
        }
        ASSERT_EQ(ToUtf8(bytes), ToUtf8(bytes, &moved)) << i;
    }
    const uint16_t small[] = {0x0041, 0x00E9, 0xAC00, 0xFFFD};  // leads 0xC0-0xC1, trails 0x80-0x81
    const KVT_BASE_E2U_PARAM two{0xC0, 0x80, 2, 2, small};
    EXPECT_EQ(ToUtf8("\xc0\x80\xc0\x81\xc1\x80\xc1\x81", &two), "A\xc3\xa9\xea\xb0\x80\xef\xbf\xbd");
    EXPECT_EQ(ToUtf8("\xc2\x80\xc0\x82\xbf\x80x", &two), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx");
}

} // namespace
