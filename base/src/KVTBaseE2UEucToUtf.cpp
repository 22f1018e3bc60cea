// EUC-KR (code page 949) to UTF-8 in two passes over the input, one that
// counts the output bytes and one that writes them, so the result is
// allocated at its exact size.
#include <cstring>

#include "KVTBaseE2U.h"
#include "KVTBaseE2UTable.h"
#include "KVTBaseMemory.h"

using kvt::base::e2u::kTableLeads;
using kvt::base::e2u::kTableTrails;
using kvt::base::e2u::ksc5601tab;

const KVT_BASE_E2U_PARAM KVTBaseE2UKscParam = {0x81, 0x41, kTableLeads, kTableTrails, ksc5601tab};

namespace {

constexpr uint16_t kReplacement = 0xFFFD;

// Reads the character at in[at] and moves at past it. A byte from 0x80 up
// takes the next byte as its trail whatever that is; a pair outside the
// table, or a lead that ends the input, is U+FFFD.
uint16_t ReadCharacter(const unsigned char *in, size_t length, size_t &at, const KVT_BASE_E2U_PARAM &param)
{
    const unsigned lead = in[at++];
    if (lead < 0x80) {
        return static_cast<uint16_t>(lead);
    }
    if (at == length) {
        return kReplacement;
    }
    const unsigned trail = in[at++];
    const unsigned row = lead - param.firstLead;
    const unsigned column = trail - param.firstTrail;
    if (trail == 0 || lead < param.firstLead || row >= param.numLeads || trail < param.firstTrail ||
        column >= param.numTrails) {
        return kReplacement;
    }
    return param.table[row * param.numTrails + column];
}

// Writes code point cp as UTF-8 at out (when out is not null); answers its size.
size_t PutUtf8(unsigned char *out, uint16_t cp)
{
    if (cp < 0x80) {
        if (out != nullptr) {
            out[0] = static_cast<unsigned char>(cp);
        }
        return 1;
    }
    if (cp < 0x800) {
        if (out != nullptr) {
            out[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
            out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
        return 2;
    }
    if (out != nullptr) {
        out[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    return 3;
}

// One pass: counts the UTF-8 bytes, and writes them when out is not null.
size_t Convert(const KVT_BASE_E2U_TEXT &in, const KVT_BASE_E2U_PARAM &param, unsigned char *out)
{
    size_t written = 0;
    for (size_t at = 0; at < in.length;) {
        written += PutUtf8(out != nullptr ? out + written : nullptr, ReadCharacter(in.text, in.length, at, param));
    }
    return written;
}

} // namespace

void KVTBaseE2UEuckrToUtf8(const KVT_BASE_E2U_TEXT *in, KVT_BASE_E2U_TEXT *out, const KVT_BASE_E2U_PARAM *param) noexcept
{
    if (out == nullptr) {
        return;
    }
    *out = KVT_BASE_E2U_TEXT{nullptr, 0};
    if (in == nullptr || param == nullptr) {
        return;
    }
    const KVT_BASE_E2U_TEXT input{in->text, in->text != nullptr ? in->length : 0};
    const size_t length = Convert(input, *param, nullptr);
    auto *buffer = static_cast<unsigned char *>(KVTBaseMemoryMalloc(length + 1));
    if (buffer == nullptr) {
        return;
    }
    std::memset(buffer, 0, length + 1);
    Convert(input, *param, buffer);
    *out = KVT_BASE_E2U_TEXT{buffer, length};
}
