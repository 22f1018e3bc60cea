// Bit maps, most significant bit first, and the key operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KVTBaseBit.h"

namespace {

using Bytes = std::vector<unsigned char>;

// KVTBaseBitInit runs before every test.
class Bits : public ::testing::Test {
protected:
    void SetUp() override { KVTBaseBitInit(); }
};

// value is the bit to look for. Any nonzero value looks for a 1, as the value-7 case shows.
// position is -1 when no match lies in the first nbytes bytes.
struct SearchCase {
    Bytes map;
    int nbytes;
    int value;
    int position;
};

TEST_F(Bits, FirstBitPosition)
{
    // Bits count from the most significant bit of byte 0. For example, 0x20 in byte 1 is bit 2 of
    // that byte, so its position is 8 + 2 = 10.
    const SearchCase cases[] = {
        {{0x00, 0x20}, 2, 1, 10}, {{0xFF, 0xFF}, 2, 0, -1}, {{0x7F}, 1, 0, 0},     {{0x00, 0x00}, 2, 1, -1},
        {{0x80}, 0, 1, -1},       {{0xFF, 0xFE}, 2, 0, 15}, {{0x01}, 1, 7, 7},     {{0x00, 0x00, 0x01}, 2, 1, -1},
        {{0xFF, 0xFF, 0xFF}, 3, 1, 0},
    };
    for (const SearchCase &c : cases) {
        EXPECT_EQ(KVTBaseBitGetBitPosition(c.map.data(), c.nbytes, c.value), c.position)
            << "nbytes " << c.nbytes << " value " << c.value;
    }
}

TEST_F(Bits, SetAndGetEveryPosition)
{
    Bytes map(3, 0);
    for (int pos = 0; pos < 24; ++pos) {
        // A nonzero value sets the bit to 1, and 0 clears it again.
        KVTBaseBitSetBitOnPosition(map.data(), pos, 5);
        EXPECT_EQ(KVTBaseBitGetBitOnPosition(map.data(), pos), 1);
        EXPECT_EQ(map[pos / 8], 0x80 >> (pos % 8)) << pos;
        KVTBaseBitSetBitOnPosition(map.data(), pos, 0);
        EXPECT_EQ(map, Bytes(3, 0));
    }
    map = {0x00, 0xFF, 0x10};
    EXPECT_EQ(KVTBaseBitGetBitOnPosition(map.data(), 3), 0);
    EXPECT_EQ(KVTBaseBitGetBitOnPosition(map.data(), 12), 1);
    EXPECT_EQ(KVTBaseBitGetBitOnPosition(map.data(), 19), 1);
    EXPECT_EQ(KVTBaseBitGetBitOnPosition(map.data(), 20), 0);
    // KVTBaseBitInitBit clears the given number of whole bytes.
    KVTBaseBitInitBit(map.data(), 3);
    EXPECT_EQ(map, Bytes(3, 0));
}

TEST_F(Bits, ByteOperationsCycleTheKey)
{
    const Bytes data = {0x0F, 0xF0, 0x33};
    Bytes out(3);
    const Bytes one = {0xFF};
    // The key repeats over the data, and this operation acts as XOR: 0x0F ^ 0xFF = 0xF0.
    KVTBaseBitNorByteOperation(data.data(), 2, one.data(), 1, out.data());
    EXPECT_EQ(out[0], 0xF0);
    EXPECT_EQ(out[1], 0x0F);
    const Bytes two = {0x0C, 0xC0};
    // The two-byte key wraps, so the third byte meets key[0]: 0x33 & 0x0C = 0x00.
    KVTBaseBitAndByteOperation(data.data(), 3, two.data(), 2, out.data());
    EXPECT_EQ(out, (Bytes{0x0C, 0xC0, 0x00}));
    KVTBaseBitOrByteOperation(data.data(), 3, two.data(), 2, out.data());
    EXPECT_EQ(out, (Bytes{0x0F, 0xF0, 0x3F}));
    // A key length of 0 uses key[0] for every byte: 0xF0 | 0x0C = 0xFC.
    KVTBaseBitOrByteOperation(data.data(), 3, two.data(), 0, out.data());  // no key length: key[0]
    EXPECT_EQ(out, (Bytes{0x0F, 0xFC, 0x3F}));
}

TEST_F(Bits, BitOperationsTouchOnlyNbits)
{
    const Bytes map = {0xB0};  // 1011 0000
    const Bytes key = {0x80};  // a one-bit key: 1
    Bytes out = {0x0F};
    // Only the first 4 bits of out are written. AND with a one-bit key copies 1011, and the low
    // bits 1111 stay, giving 0xBF.
    KVTBaseBitAndBitOperation(map.data(), 4, key.data(), 1, out.data());
    EXPECT_EQ(out[0], 0xBF);
    const Bytes key2 = {0x40};  // two bits: 0 1
    out = {0x00};
    KVTBaseBitOrBitOperation(map.data(), 4, key2.data(), 2, out.data());
    EXPECT_EQ(out[0], 0xF0);  // 1|0 0|1 1|0 1|1
    out = {0x00};
    KVTBaseBitNorBitOperation(map.data(), 4, key2.data(), 2, out.data());
    EXPECT_EQ(out[0], 0xE0);  // 1^0 0^1 1^0 1^1
}

TEST_F(Bits, ReversingAndInverting)
{
    Bytes map = {0xC0};  // 110
    // The first 3 bits are reversed in place, and the bits after them are left as they were.
    KVTBaseBitReversBitStream(map.data(), 3);
    EXPECT_EQ(map[0], 0x60);  // 011
    map = {0x80, 0x01};
    KVTBaseBitReversBitStream(map.data(), 16);
    EXPECT_EQ(map, (Bytes{0x80, 0x01}));
    map = {0xA5};
    KVTBaseBitReversBits(map.data(), 4);
    // 1010 0101 becomes 0101 0101: only the first 4 bits are reversed.
    EXPECT_EQ(map[0], 0x55);
    Bytes bytes = {1, 2, 3, 4, 5};
    // The first 4 bytes swap end for end, and the fifth is untouched.
    KVTBaseBitReversBytes(bytes.data(), 4);
    EXPECT_EQ(bytes, (Bytes{4, 3, 2, 1, 5}));
}

// open_memstream gathers the printed text in memory. The buffer is freed after it is copied into
// the string.
std::string Printed(int (*print)(FILE *, const unsigned char *, int), const Bytes &map, int n)
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    print(out, map.data(), n);
    fclose(out);
    std::string text(buf, size);
    free(buf);
    return text;
}

TEST_F(Bits, Printing)
{
    EXPECT_EQ(Printed(KVTBaseBitPrintBit, {0xA5}, 1), "10100101\n");
    EXPECT_EQ(Printed(KVTBaseBitPrintBit, {0x01, 0x80}, 2), "0000000110000000\n");
    // The stream printer writes only n bits, so 0 bits print a bare newline. A null stream answers
    // -1.
    EXPECT_EQ(Printed(KVTBaseBitPrintStream, {0xA5}, 3), "101\n");
    EXPECT_EQ(Printed(KVTBaseBitPrintStream, {0xA5}, 0), "\n");
    EXPECT_EQ(KVTBaseBitPrintBit(nullptr, Bytes{1}.data(), 1), -1);
}

} // namespace
