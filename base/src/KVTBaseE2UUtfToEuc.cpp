// UTF-8 to EUC-KR. Hangul syllables are found among the 2,350 of KS X 1001
// by their Johab code, computed from the syllable's jamo indexes, in a
// sorted list; the list itself is derived from the code page 949 table at
// compile time, so the two directions cannot disagree.
#include <algorithm>
#include <array>
#include <cstring>

#include "KVTBaseE2U.h"
#include "KVTBaseE2UTable.h"
#include "KVTBaseMemory.h"

namespace {

constexpr uint32_t kFirstSyllable = 0xAC00;
constexpr uint32_t kLastSyllable = 0xD7A3;
constexpr int kKsSyllables = 2350;
constexpr int kKsPerRow = 94;
constexpr unsigned char kKsFirstLead = 0xB0;
constexpr unsigned char kKsFirstTrail = 0xA1;
constexpr unsigned char kUnmapped = '?';

// Johab code of a Hangul syllable: 0x8000 | initial << 10 | medial << 5 | final,
// the Johab jamo codes skipping the values that code no jamo.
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
constexpr std::array<uint16_t, kKsSyllables> KStbl = [] {
    using kvt::base::e2u::kTableTrails;
    using kvt::base::e2u::ksc5601tab;
    std::array<uint16_t, kKsSyllables> t{};
    for (int k = 0; k < kKsSyllables; ++k) {
        const int lead = kKsFirstLead + k / kKsPerRow;
        const int trail = kKsFirstTrail + k % kKsPerRow;
        t[static_cast<size_t>(k)] = JohabOf(ksc5601tab[(lead - 0x81) * kTableTrails + (trail - 0x41)]);
    }
    return t;
}();

static_assert(std::ranges::is_sorted(KStbl) && std::ranges::adjacent_find(KStbl) == KStbl.end(),
              "KS X 1001 syllables ascend in Johab order");
static_assert(KStbl.front() == JohabOf(0xAC00) && KStbl.back() == JohabOf(0xD79D));

// Bytes of the UTF-8 sequence a lead byte starts; 0 for a byte that starts
// none (a continuation byte, an overlong lead, or one past U+10FFFF).
size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// True when in[at] starts a whole sequence of n bytes within the input.
bool WholeSequence(const unsigned char *in, size_t length, size_t at, size_t n)
{
    if (n == 0 || n > length - at) {
        return false;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((in[at + i] & 0xC0) != 0x80) {
            return false;
        }
    }
    return true;
}

// Writes the EUC-KR form of the character at in[at] and moves at past it;
// answers the bytes written, never more than the bytes read.
size_t PutEucKr(const unsigned char *in, size_t length, size_t &at, unsigned char *out)
{
    const unsigned char lead = in[at];
    if (lead < 0x80) {
        out[0] = lead;
        ++at;
        return 1;
    }
    const size_t n = SequenceLength(lead);
    if (!WholeSequence(in, length, at, n)) {
        out[0] = kUnmapped;  // this byte alone; the next is looked at afresh
        ++at;
        return 1;
    }
    at += n;
    if (n != 3) {
        out[0] = kUnmapped;
        return 1;
    }
    const uint32_t cp = (lead & 0x0Fu) << 12 | (in[at - 2] & 0x3Fu) << 6 | (in[at - 1] & 0x3Fu);
    if (cp < kFirstSyllable || cp > kLastSyllable) {
        out[0] = kUnmapped;
        return 1;
    }
    const uint16_t johab = JohabOf(cp);
    const auto *found = std::ranges::lower_bound(KStbl, johab);
    if (found == KStbl.end() || *found != johab) {
        out[0] = kUnmapped;
        return 1;
    }
    const auto k = static_cast<size_t>(found - KStbl.begin());
    out[0] = static_cast<unsigned char>(kKsFirstLead + k / kKsPerRow);
    out[1] = static_cast<unsigned char>(kKsFirstTrail + k % kKsPerRow);
    return 2;
}

} // namespace

void KVTBaseE2UUtf8ToEuckr(KVT_BASE_E2U_TEXT *in, unsigned char **out) noexcept
{
    if (out == nullptr) {
        return;
    }
    *out = nullptr;
    if (in == nullptr) {
        return;
    }
    const size_t length = in->text != nullptr ? in->length : 0;
    auto *buffer = static_cast<unsigned char *>(KVTBaseMemoryMalloc(length + 1));
    if (buffer == nullptr) {
        return;
    }
    std::memset(buffer, 0, length + 1);
    size_t written = 0;
    for (size_t at = 0; at < length;) {
        written += PutEucKr(in->text, length, at, buffer + written);
    }
    if (in->text != nullptr) {
        in->text += length;
    }
    in->length = 0;
    *out = buffer;
}
