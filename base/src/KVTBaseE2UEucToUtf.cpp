// EUC-KR (code page 949) to UTF-8 in two passes over the input, one that
// counts the output bytes and one that writes them, so the result is
// allocated at its exact size. With the code page 949 table each pair is one
// read of its UTF-8 bytes from a table made at compile time; a caller's own
// table is read cell by cell.
#include <cstring>

#include "KVTBaseE2U.h"
#include "KVTBaseE2UDirect.h"
#include "KVTBaseE2UTable.h"
#include "KVTBaseMemory.h"

using kvt::base::e2u::EightAscii;
using kvt::base::e2u::kReplacementUtf8;
using kvt::base::e2u::kSingleByteRow;
using kvt::base::e2u::kTableLeads;
using kvt::base::e2u::kTableTrails;
using kvt::base::e2u::ksc5601tab;
using kvt::base::e2u::kUtf8OfCell;
using kvt::base::e2u::PackedUtf8;

const KVT_BASE_E2U_PARAM KVTBaseE2UKscParam = {0x81, 0x41, kTableLeads, kTableTrails, ksc5601tab};

namespace {

// The code page 949 table: its geometry fixed, its UTF-8 bytes read whole.
// Every character, single byte or pair, is one read of the same table, its
// place chosen with masks rather than branches: Korean text mixes both
// kinds at random, and a branch would guess wrong at every change.
struct OwnTable {
    static uint32_t Utf8Of(uint32_t lead, uint32_t trail)
    {
        const uint32_t row = lead - OwnTable::firstLead;
        const uint32_t column = trail - OwnTable::firstTrail;
        const uint32_t inTable = 0u - static_cast<uint32_t>(row < kTableLeads && column < kTableTrails);
        const uint32_t cell = (row * kTableTrails + column) & inTable;
        const uint32_t single = (kSingleByteRow + lead) & ~inTable;
        return kUtf8OfCell[cell | single];
    }
    static constexpr uint32_t firstLead = 0x81;
    static constexpr uint32_t firstTrail = 0x41;
};

// A caller's table, read through its descriptor.
struct GivenTable {
    const KVT_BASE_E2U_PARAM &param;

    uint32_t Utf8Of(uint32_t lead, uint32_t trail) const
    {
        if (lead < 0x80) {
            return PackedUtf8(lead);
        }
        const uint32_t row = lead - param.firstLead;
        const uint32_t column = trail - param.firstTrail;
        if (trail == 0 || lead < param.firstLead || row >= param.numLeads || trail < param.firstTrail ||
            column >= param.numTrails) {
            return kReplacementUtf8;
        }
        return PackedUtf8(param.table[row * param.numTrails + column]);
    }
};

// Writes packed UTF-8 at out, which has room bytes; answers its size.
inline uint32_t Put(unsigned char *out, size_t room, uint32_t utf)
{
    const uint32_t bytes = utf >> 24;
    if (room >= 4) {
        std::memcpy(out, &utf, 4);  // the size byte lands past the character
    } else {
        for (uint32_t i = 0; i < bytes; ++i) {
            out[i] = static_cast<unsigned char>(utf >> (8 * i));
        }
    }
    return bytes;
}

// One pass over the input: counts the UTF-8 bytes, and writes them when out
// is not null (it then has room for the count and a zero byte). A byte from
// 0x80 up takes the next byte as its trail whatever that is; a lead that
// ends the input is U+FFFD.
template <typename Table>
size_t Convert(const Table &table, const unsigned char *in, size_t length, unsigned char *out, size_t room)
{
    size_t written = 0;
    size_t at = 0;
    while (at + 1 < length) {
        uint64_t eight = 0;
        if (EightAscii(in + at, length - at, eight)) {
            if (out != nullptr) {
                std::memcpy(out + written, &eight, 8);
            }
            at += 8;
            written += 8;
            continue;
        }
        const uint32_t lead = in[at];
        const uint32_t utf = table.Utf8Of(lead, in[at + 1]);
        at += 1 + (lead >> 7);
        written += out != nullptr ? Put(out + written, room - written, utf) : utf >> 24;
    }
    if (at < length) {
        const uint32_t utf = kUtf8OfCell[kSingleByteRow + in[at]];
        written += out != nullptr ? Put(out + written, room - written, utf) : utf >> 24;
    }
    return written;
}

// Both passes with one table; the result as the public function gives it.
template <typename Table>
void CountAndConvert(const Table &table, const unsigned char *in, size_t length, KVT_BASE_E2U_TEXT *out)
{
    const size_t size = Convert(table, in, length, nullptr, 0);
    auto *buffer = static_cast<unsigned char *>(KVTBaseMemoryMalloc(size + 1));
    if (buffer == nullptr) {
        return;
    }
    Convert(table, in, length, buffer, size + 1);
    buffer[size] = 0;
    *out = KVT_BASE_E2U_TEXT{buffer, size};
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
    const size_t length = in->text != nullptr ? in->length : 0;
    const bool own = param->table == ksc5601tab && param->firstLead == OwnTable::firstLead &&
                     param->firstTrail == OwnTable::firstTrail && param->numLeads == kTableLeads &&
                     param->numTrails == kTableTrails;
    if (own) {
        CountAndConvert(OwnTable{}, in->text, length, out);
    } else {
        CountAndConvert(GivenTable{*param}, in->text, length, out);
    }
}
