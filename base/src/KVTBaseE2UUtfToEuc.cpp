// UTF-8 to EUC-KR. A Hangul syllable's KS X 1001 code is one read of a
// table over all 11,172 syllables, made at compile time from the code page
// 949 table, so the two directions cannot disagree. Runs of ASCII are
// copied eight bytes at a time.
#include <cstring>

#include "KVTBaseE2U.h"
#include "KVTBaseE2UDirect.h"
#include "KVTBaseMemory.h"

using kvt::base::e2u::EightAscii;
using kvt::base::e2u::kFirstSyllable;
using kvt::base::e2u::kKsOfSyllable;
using kvt::base::e2u::kSyllables;

namespace {

constexpr unsigned char kUnmapped = '?';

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
    const uint16_t code = cp - kFirstSyllable < kSyllables ? kKsOfSyllable[cp - kFirstSyllable] : 0;
    if (code == 0) {
        out[0] = kUnmapped;
        return 1;
    }
    out[0] = static_cast<unsigned char>(code >> 8);
    out[1] = static_cast<unsigned char>(code);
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
    size_t written = 0;
    for (size_t at = 0; at < length;) {
        uint64_t eight = 0;
        if (EightAscii(in->text + at, length - at, eight)) {
            std::memcpy(buffer + written, &eight, 8);
            at += 8;
            written += 8;
        } else {
            written += PutEucKr(in->text, length, at, buffer + written);
        }
    }
    // Never more bytes than were read: the rest of the buffer stays zero.
    std::memset(buffer + written, 0, length + 1 - written);
    if (in->text != nullptr) {
        in->text += length;
    }
    in->length = 0;
    *out = buffer;
}
