// Hexadecimal and BCD conversions and diagnostic printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BaseTestSupport.h"
#include "KVTBaseString.h"

namespace {

using Bytes = std::vector<unsigned char>;

// HexaToStr writes two lower-case digits per byte plus a terminator and answers the digit count.
// The 'Z' at index 9 shows nothing is written past the terminator at 8, and a count of 0 writes
// only the terminator. BinToHexa takes the source first and the destination second.
TEST(StringHex, BytesToText)
{
    const Bytes bytes = {0x00, 0x0A, 0xFF, 0x7B};
    char out[16];
    memset(out, 'Z', sizeof out);
    EXPECT_EQ(KVTBaseStringHexaToStr(out, bytes.data(), 4), 8);
    EXPECT_STREQ(out, "000aff7b");
    EXPECT_EQ(out[9], 'Z');
    EXPECT_EQ(KVTBaseStringHexaToStr(out, bytes.data(), 0), 0);
    EXPECT_STREQ(out, "");
    KVTBaseStringBinToHexa(bytes.data() + 2, out, 2);
    EXPECT_STREQ(out, "ff7b");
}

// HexaStrToHexa reads digit pairs of either case into at most n bytes and answers how many it
// filled. The odd trailing '1' is dropped, and "zz" fills none. HexaToBin accepts only lower-case,
// even-length text that fits the output. Upper case, odd length, too long and a bad digit all
// answer -1 with the output untouched, and empty text answers 0.
TEST(StringHex, TextToBytes)
{
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(KVTBaseStringHexaStrToHexa(out, "0aFf1", 4), 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(KVTBaseStringHexaStrToHexa(out, "a1b2c3", 2), 2);
    EXPECT_EQ(out[2], 0xEE);  // at most n bytes
    EXPECT_EQ(KVTBaseStringHexaStrToHexa(out, "zz", 2), 0);

    unsigned char bin[2] = {0, 0};
    EXPECT_EQ(KVTBaseStringHexaToBin("0aff", bin, 2), 2);
    EXPECT_EQ(bin[0], 0x0A);
    EXPECT_EQ(bin[1], 0xFF);
    for (const char *bad : {"0AFF", "abc", "abcdef", "0g"}) {
        unsigned char untouched[2] = {1, 2};
        EXPECT_EQ(KVTBaseStringHexaToBin(bad, untouched, 2), -1) << bad;
        EXPECT_EQ(untouched[0], 1);
        EXPECT_EQ(untouched[1], 2);
    }
    EXPECT_EQ(KVTBaseStringHexaToBin("", bin, 2), 0);
}

// StrToBcd packs two digits per byte, high nibble first, fills the rest with 0xF and answers the
// digit count: "12345" becomes 12 34 5F FF. A non-digit ends the packing, so "12a4" gives 2.
// BcdToStr reads back "12345" from 12 34 5F FF, stopping at the first F nibble.
TEST(StringBcd, PackAndUnpack)
{
    unsigned char bcd[4];
    EXPECT_EQ(KVTBaseStringStrToBcd(bcd, "12345", 4), 5);
    EXPECT_EQ(Bytes(bcd, bcd + 4), (Bytes{0x12, 0x34, 0x5F, 0xFF}));
    char out[16];
    EXPECT_EQ(KVTBaseStringBcdToStr(out, bcd, 4), 5);
    EXPECT_STREQ(out, "12345");

    EXPECT_EQ(KVTBaseStringStrToBcd(bcd, "12a4", 4), 2);
    EXPECT_EQ(Bytes(bcd, bcd + 4), (Bytes{0x12, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(KVTBaseStringStrToBcd(bcd, "", 4), 0);
    EXPECT_EQ(Bytes(bcd, bcd + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    // More digits than the output takes: packing stops when it is full.
    unsigned char small[3] = {0, 0, 0xAB};
    // Two output bytes hold four digits, so 4 is answered and the third byte keeps 0xAB.
    EXPECT_EQ(KVTBaseStringStrToBcd(small, "123456789", 2), 4);
    EXPECT_EQ(Bytes(small, small + 3), (Bytes{0x12, 0x34, 0xAB}));
    EXPECT_EQ(KVTBaseStringBcdToStr(out, small, 2), 4);
    EXPECT_STREQ(out, "1234");

    memset(out, 'Z', sizeof out);
    // BcdToMtr answers 0 and leaves the output untouched for this input, and also answers 0 for a
    // count of 0.
    EXPECT_EQ(KVTBaseStringBcdToMtr(out, bcd, 4), 0);
    EXPECT_EQ(out[0], 'Z');
    EXPECT_EQ(KVTBaseStringBcdToMtr(out, small, 0), 0);
}

// Runs a print function on an in-memory stream and answers everything it wrote. The function's own
// return value comes back through rc. fclose comes before the copy so that buf and size are final.
std::string Printed(int (*print)(FILE *, const char *, int), const char *text, int n, int *rc)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    *rc = print(out, text, n);
    fclose(out);
    std::string printed(buf, size);
    free(buf);
    return printed;
}

int PrintBin(FILE *out, const char *text, int n)
{
    return KVTBaseStringPrintBinString(out, reinterpret_cast<const unsigned char *>(text), n);
}

// Each line is the length in brackets and then the bytes in brackets. Unprintable bytes appear as
// two hex digits in angle brackets. The binary form prints every byte as hex, separated by commas.
TEST(StringPrint, Streams)
{
    int rc = 0;
    EXPECT_EQ(Printed(KVTBaseStringPrintString, "a\tb", 3, &rc), "[3][a<09>b]\n");
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(Printed(KVTBaseStringPrintString, "x\xff", 2, &rc), "[2][x<ff>]\n");
    EXPECT_EQ(Printed(PrintBin, "\x01\xab\x10", 3, &rc), "[3][01,ab,10]\n");
    EXPECT_EQ(Printed(PrintBin, "", 0, &rc), "[0][]\n");
}

TEST(StringPrint, ToAFile)
{
    kvt::test::TempDir dir;
    // The file form writes unprintable bytes as octal escapes. 0x80 comes out as 37777777600,
    // which is 0xFFFFFF80, so the byte was sign-extended. A path in a directory that does not
    // exist still answers 0.
    EXPECT_EQ(KVTBaseStringDevPrintString((dir / "out").c_str(), "a\tb\x80", 4), 0);
    EXPECT_EQ(kvt::test::ReadFile(dir / "out"), "[4][a\\011b\\37777777600]\n");
    EXPECT_EQ(KVTBaseStringDevPrintString((dir / "missing/out").c_str(), "a", 1), 0);
}

} // namespace
