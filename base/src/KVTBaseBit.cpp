// Bit maps, most significant bit first, and byte-wise key operations.
#include "KVTBaseBit.h"

#include <cstring>

#include "KVTBaseBitMask.h"

extern "C" {
// Per-position masks, 0x80 for position 0 down to 0x01 for position 7 once KVTBaseBitInit has run;
// the get and set helpers below read them, so Init must come first.
unsigned char __KVTBaseBitCmp[8] = {0, 0, 0, 0, 0, 0, 0, 0};
}

namespace {

int BitAt(const unsigned char *map, int pos)
{
    return KVTBaseBitGetBitOnPosition(map, pos);
}

// Index into a key of length keylen for step i: cycles, and stays 0 for a key
// of one element or fewer.
int KeyIndex(int i, int keylen)
{
    return keylen <= 1 ? 0 : i % keylen;
}

// Bit i of out comes from bit i of map and bit i % keybits of key, so a shorter key repeats: with
// keybits 3, map bit 4 meets key bit 1. Only the first nbits bits of out are written; the other
// bits of its last byte keep their value.
template <typename Op>
int BitOperation(const unsigned char *map, int nbits, const unsigned char *key, int keybits, unsigned char *out,
                 Op op)
{
    for (int i = 0; i < nbits; ++i) {
        KVTBaseBitSetBitOnPosition(out, i, op(BitAt(map, i), BitAt(key, KeyIndex(i, keybits))));
    }
    return 0;
}

// out[i] is op(data[i], key[i % keylen]); a keylen of 1 or less always uses key[0], so key needs
// at least one byte whenever len is positive.
template <typename Op>
int ByteOperation(const unsigned char *data, int len, const unsigned char *key, int keylen, unsigned char *out,
                  Op op)
{
    for (int i = 0; i < len; ++i) {
        out[i] = static_cast<unsigned char>(op(data[i], key[KeyIndex(i, keylen)]));
    }
    return 0;
}

// Writes one '0' or '1' per bit and then a newline; a null stream or any failed write gives -1. A
// zero count prints only the newline.
int PrintBits(FILE *out, const unsigned char *map, int nbits)
{
    if (out == nullptr) {
        return -1;
    }
    for (int i = 0; i < nbits; ++i) {
        if (fputc(BitAt(map, i) ? '1' : '0', out) == EOF) {
            return -1;
        }
    }
    return fputc('\n', out) == EOF ? -1 : 0;
}

} // namespace

int KVTBaseBitInit(void) noexcept
{
    for (int i = 0; i < 8; ++i) {
        // i = 0 gives 0x80, the first and most significant bit; i = 7 gives 0x01.
        __KVTBaseBitCmp[i] = static_cast<unsigned char>(0x80 >> i);
    }
    return 0;
}

int KVTBaseBitInitBit(void *buf, int len) noexcept
{
    // A zero or negative length leaves buf untouched.
    if (len > 0) {
        std::memset(buf, 0, static_cast<size_t>(len));
    }
    return 0;
}

int KVTBaseBitGetBitOnPosition(const unsigned char *map, int pos) noexcept
{
    // pos / 8 picks the byte and pos % 8 the mask: position 10 reads byte 1 with mask 0x20.
    const unsigned char byte = map[pos / 8];
    // All-zero and all-one bytes are answered without the mask table, so they read correctly even
    // before KVTBaseBitInit.
    if (byte == 0) {
        return 0;
    }
    if (byte == 0xFF) {
        return 1;
    }
    return (byte & __KVTBaseBitCmp[pos % 8]) != 0 ? 1 : 0;
}

int KVTBaseBitSetBitOnPosition(unsigned char *map, int pos, int value) noexcept
{
    unsigned char &byte = map[pos / 8];
    const unsigned char mask = __KVTBaseBitCmp[pos % 8];
    // Any nonzero value sets the bit and 0 clears it; the byte's other bits are kept.
    byte = static_cast<unsigned char>(value != 0 ? (byte | mask) : (byte & ~mask));
    return 0;
}

int KVTBaseBitGetBitPosition(const unsigned char *map, int nbytes, int value) noexcept
{
    const int want = value != 0 ? 1 : 0;
    // Bytes made wholly of the other bit value are skipped whole: for value 1 over {0x00, 0x20},
    // byte 0 is skipped and bit 2 of byte 1 gives position 10. If every byte is skipped, the
    // result is -1.
    const unsigned char skip = want ? 0x00 : 0xFF;
    int i = 0;
    while (i < nbytes && map[i] == skip) {
        ++i;
    }
    if (i >= nbytes) {
        return -1;
    }
    for (int bit = 0; bit < 8; ++bit) {
        if (BitAt(map, i * 8 + bit) == want) {
            return i * 8 + bit;
        }
    }
    return -1;
}

int KVTBaseBitReversBitStream(unsigned char *map, int nbits) noexcept
{
    // Swaps bit i with bit nbits - 1 - i, mirroring the first nbits bits: with nbits 8, 0xC0
    // becomes 0x03. With an odd count the middle bit stays.
    for (int i = 0; i < nbits / 2; ++i) {
        const int j = nbits - 1 - i;
        const int a = BitAt(map, i);
        const int b = BitAt(map, j);
        KVTBaseBitSetBitOnPosition(map, i, b);
        KVTBaseBitSetBitOnPosition(map, j, a);
    }
    return 0;
}

int KVTBaseBitReversBits(unsigned char *map, int nbits) noexcept
{
    for (int i = 0; i < nbits; ++i) {
        // Inverts each of the first nbits bits: 0xF0 becomes 0x0F with nbits 8, and 0x00 with
        // nbits 4.
        KVTBaseBitSetBitOnPosition(map, i, !BitAt(map, i));
    }
    return 0;
}

int KVTBaseBitAndBitOperation(const unsigned char *map, int nbits, const unsigned char *key, int keybits,
                              unsigned char *out) noexcept
{
    return BitOperation(map, nbits, key, keybits, out, [](int a, int b) { return a & b; });
}

int KVTBaseBitOrBitOperation(const unsigned char *map, int nbits, const unsigned char *key, int keybits,
                             unsigned char *out) noexcept
{
    return BitOperation(map, nbits, key, keybits, out, [](int a, int b) { return a | b; });
}

int KVTBaseBitNorBitOperation(const unsigned char *map, int nbits, const unsigned char *key, int keybits,
                              unsigned char *out) noexcept
{
    // Combines with exclusive or: equal bits give 0 and differing bits give 1.
    return BitOperation(map, nbits, key, keybits, out, [](int a, int b) { return a ^ b; });
}

int KVTBaseBitAndByteOperation(const unsigned char *data, int len, const unsigned char *key, int keylen,
                               unsigned char *out) noexcept
{
    return ByteOperation(data, len, key, keylen, out, [](int a, int b) { return a & b; });
}

int KVTBaseBitOrByteOperation(const unsigned char *data, int len, const unsigned char *key, int keylen,
                              unsigned char *out) noexcept
{
    return ByteOperation(data, len, key, keylen, out, [](int a, int b) { return a | b; });
}

int KVTBaseBitNorByteOperation(const unsigned char *data, int len, const unsigned char *key, int keylen,
                               unsigned char *out) noexcept
{
    // Exclusive or byte by byte: 0xF0 with key 0xFF gives 0x0F.
    return ByteOperation(data, len, key, keylen, out, [](int a, int b) { return a ^ b; });
}

int KVTBaseBitReversBytes(unsigned char *buf, int n) noexcept
{
    // Swaps from both ends toward the middle; n of 0 or 1 changes nothing.
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const unsigned char t = buf[i];
        buf[i] = buf[j];
        buf[j] = t;
    }
    return 0;
}

int KVTBaseBitPrintStream(FILE *out, const unsigned char *map, int nbits) noexcept
{
    return PrintBits(out, map, nbits);
}

int KVTBaseBitPrintBit(FILE *out, const unsigned char *map, int nbytes) noexcept
{
    // Prints nbytes whole bytes as bits; a non-positive count prints only the newline.
    return PrintBits(out, map, nbytes > 0 ? nbytes * 8 : 0);
}
