// The direct tables of the Korean conversion, built at compile time from the
// code page 949 table: the UTF-8 bytes of every two-byte cell, and the
// KS X 1001 code of every Hangul syllable. Each character is one table read;
// nothing is searched. Not exported.
#ifndef KVT_BASE_E2U_DIRECT_H
#define KVT_BASE_E2U_DIRECT_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KVTBaseE2UTable.h"

namespace kvt::base::e2u {

inline constexpr uint32_t kFirstSyllable = 0xAC00;
inline constexpr uint32_t kSyllables = 11172;  // U+AC00 to U+D7A3
inline constexpr int kKsSyllables = 2350;
inline constexpr int kKsPerRow = 94;
inline constexpr unsigned kKsFirstLead = 0xB0;
inline constexpr unsigned kKsFirstTrail = 0xA1;
inline constexpr unsigned kFirstLead = 0x81;
inline constexpr unsigned kFirstTrail = 0x41;

// A code point as UTF-8: the bytes in the order written, from the lowest
// byte up, and their count in the highest byte.
constexpr uint32_t PackedUtf8(uint32_t cp)
{
    if (cp < 0x80) {
        return 1u << 24 | cp;
    }
    if (cp < 0x800) {
        return 2u << 24 | (0x80 | (cp & 0x3F)) << 8 | (0xC0 | cp >> 6);
    }
    return 3u << 24 | (0x80 | (cp & 0x3F)) << 16 | (0x80 | ((cp >> 6) & 0x3F)) << 8 | (0xE0 | cp >> 12);
}

inline constexpr uint32_t kReplacementUtf8 = PackedUtf8(0xFFFD);

// Every cell of the code page 949 table as packed UTF-8, then a row for a
// single byte: the byte itself below 0x80, U+FFFD from 0x80 up (a lead byte
// without a trail, or with one outside the table).
inline constexpr size_t kCells = kTableLeads * kTableTrails;
inline constexpr size_t kSingleByteRow = kCells;
inline constexpr std::array<uint32_t, kCells + 256> kUtf8OfCell = [] {
    std::array<uint32_t, kCells + 256> t{};
    for (size_t i = 0; i < kCells; ++i) {
        t[i] = PackedUtf8(ksc5601tab[i]);
    }
    for (uint32_t byte = 0; byte < 256; ++byte) {
        t[kSingleByteRow + byte] = byte < 0x80 ? PackedUtf8(byte) : kReplacementUtf8;
    }
    return t;
}();

// Johab code of a Hangul syllable: 0x8000 | initial << 10 | medial << 5 |
// final, the Johab jamo codes skipping the values that code no jamo.
constexpr uint16_t JohabOf(uint32_t syllable)
{
    const uint32_t s = syllable - kFirstSyllable;
    const uint32_t initial = s / 588;
    const uint32_t medial = (s / 28) % 21;
    const uint32_t final = s % 28;
    const uint32_t medialCode = medial + (medial <= 4 ? 3 : medial <= 10 ? 5 : medial <= 16 ? 7 : 9);
    const uint32_t finalCode = final + (final <= 16 ? 1 : 2);
    return static_cast<uint16_t>(0x8000 | (initial + 2) << 10 | medialCode << 5 | finalCode);
}

// The KS X 1001 syllables 0xB0A1-0xC8FE as Johab codes, in code order.
inline constexpr std::array<uint16_t, kKsSyllables> KStbl = [] {
    std::array<uint16_t, kKsSyllables> t{};
    for (int k = 0; k < kKsSyllables; ++k) {
        const unsigned lead = kKsFirstLead + k / kKsPerRow;
        const unsigned trail = kKsFirstTrail + k % kKsPerRow;
        t[static_cast<size_t>(k)] = JohabOf(ksc5601tab[(lead - kFirstLead) * kTableTrails + (trail - kFirstTrail)]);
    }
    return t;
}();

static_assert(std::ranges::is_sorted(KStbl) && std::ranges::adjacent_find(KStbl) == KStbl.end(),
              "KS X 1001 syllables ascend in Johab order");
static_assert(KStbl.front() == JohabOf(0xAC00) && KStbl.back() == JohabOf(0xD79D));

// Every Hangul syllable's KS X 1001 code (lead byte high), 0 for the
// syllables KS X 1001 leaves out. The syllables and KStbl both ascend, so
// one merge finds every code.
inline constexpr std::array<uint16_t, kSyllables> kKsOfSyllable = [] {
    std::array<uint16_t, kSyllables> t{};
    size_t k = 0;
    for (uint32_t s = 0; s < kSyllables && k < KStbl.size(); ++s) {
        if (JohabOf(kFirstSyllable + s) == KStbl[k]) {
            t[s] = static_cast<uint16_t>((kKsFirstLead + k / kKsPerRow) << 8 | (kKsFirstTrail + k % kKsPerRow));
            ++k;
        }
    }
    return t;
}();

static_assert(std::ranges::count_if(kKsOfSyllable, [](uint16_t code) { return code != 0; }) == kKsSyllables,
              "every KS X 1001 syllable has its code");

// True when the next eight of the left bytes at in are all ASCII; eight then
// holds them, to be copied as they are.
inline bool EightAscii(const unsigned char *in, size_t left, uint64_t &eight)
{
    if (left < 8) {
        return false;
    }
    std::memcpy(&eight, in, 8);
    return (eight & 0x8080808080808080u) == 0;
}

} // namespace kvt::base::e2u

#endif
