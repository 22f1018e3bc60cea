// Korean text both ways beside glibc's iconv with code page 949: 1 MiB of
// words of KS X 1001 syllables between spaces and punctuation, uniformly
// drawn (the hardest case for table caches). Our side's time includes taking
// and giving back its result buffer; iconv writes into a buffer made before.
#include <iconv.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KVTBaseE2U.h"
#include "KVTBaseMemory.h"
#include "PeerRow.h"

namespace kvt::bench {

namespace {

constexpr size_t kMiB = size_t{1} << 20;
// Each timed repetition converts the whole text this many times, and the rows also give it as
// their operation count, so the time per operation is one full conversion.
constexpr int kConversions = 4;

using Text = Lazy<std::string>;

// EUC-KR words and their UTF-8 form, grown until the text in `target`
// (true: UTF-8) holds 1 MiB.
std::string EucKrText(bool target)
{
    // A fixed seed makes both calls draw the same words in the same order; true and false differ
    // only in when the loop stops.
    std::mt19937 rng(949);
    const char *punctuation[] = {" ", " ", " ", " ", ", ", ". ", "\n"};
    std::string euc;
    size_t utfSize = 0;
    while ((target ? utfSize : euc.size()) < kMiB) {
        const int syllables = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < syllables; ++i) {
            // Lead bytes run from 0xB0 to 0xC8 and trail bytes from 0xA1 to 0xFE; each pair is
            // counted as three bytes of UTF-8.
            euc += static_cast<char>(0xB0 + rng() % 25);
            euc += static_cast<char>(0xA1 + rng() % 94);
            utfSize += 3;
        }
        // Seven entries, four of them a space, all plain ASCII, so they have the same size in
        // either encoding.
        const std::string p = punctuation[rng() % 7];
        euc += p;
        utfSize += p.size();
    }
    return euc;
}

std::string Iconv(iconv_t cd, const std::string &in, size_t room)
{
    std::string out(room, '\0');
    char *ip = const_cast<char *>(in.data());
    char *op = out.data();
    size_t il = in.size();
    size_t ol = out.size();
    // The call with no input returns the descriptor to its initial shift state before the real
    // conversion.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &ip, &il, &op, &ol);
    // ol is the room left unused, so this keeps only the bytes written.
    out.resize(out.size() - ol);
    return out;
}

TimedRun IconvRun(const char *to, const char *from, Text text)
{
    return [to, from, text] {
        iconv_t cd = iconv_open(to, from);
        // Three output bytes for each input byte is enough in either direction: a two-byte pair
        // becomes three bytes, and ASCII stays one byte.
        std::string out(3 * text->size(), '\0');
        const double seconds = Seconds([&] {
            for (int i = 0; i < kConversions; ++i) {
                char *ip = const_cast<char *>(text->data());
                char *op = out.data();
                size_t il = text->size();
                size_t ol = out.size();
                // Each conversion starts from the initial state; the result of the conversion call
                // is not checked.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                iconv(cd, &ip, &il, &op, &ol);
                Keep(op);
            }
        });
        iconv_close(cd);
        return seconds;
    };
}

TimedRun OursToEucKr(Text utf)
{
    return [utf] {
        return Seconds([&] {
            for (int i = 0; i < kConversions; ++i) {
                KVT_BASE_E2U_TEXT in{reinterpret_cast<unsigned char *>(const_cast<char *>(utf->data())), utf->size()};
                unsigned char *out = nullptr;
                KVTBaseE2UUtf8ToEuckr(&in, &out);
                Keep(out);
                KVTBaseMemoryFree(out);
            }
        });
    };
}

TimedRun OursToUtf8(Text euc)
{
    return [euc] {
        return Seconds([&] {
            for (int i = 0; i < kConversions; ++i) {
                const KVT_BASE_E2U_TEXT in{reinterpret_cast<unsigned char *>(const_cast<char *>(euc->data())),
                                           euc->size()};
                KVT_BASE_E2U_TEXT out{};
                KVTBaseE2UEuckrToUtf8(&in, &out, &KVTBaseE2UKscParam);
                Keep(out.text);
                KVTBaseMemoryFree(out.text);
            }
        });
    };
}

} // namespace

std::vector<PeerRow> KoreanRows()
{
    // The UTF-8 input is iconv's own conversion of text grown until its UTF-8 form reaches 1 MiB.
    // It is made only when a row first runs, and is shared by both sides of that row.
    const Text utf([] {
        iconv_t toUtf = iconv_open("UTF-8", "CP949");
        const std::string euc = EucKrText(true);
        std::string text = Iconv(toUtf, euc, 3 * euc.size());
        iconv_close(toUtf);
        return text;
    });
    // This text is grown until its EUC-KR bytes reach 1 MiB, so its UTF-8 form is larger.
    const Text euc([] { return EucKrText(false); });
    return {
        {"UTF-8 to EUC-KR, 1 MiB of Korean text, vs iconv CP949", 1.0, kConversions, OursToEucKr(utf),
         IconvRun("CP949", "UTF-8", utf)},
        {"EUC-KR to UTF-8, 1 MiB, vs iconv", 1.0, kConversions, OursToUtf8(euc), IconvRun("UTF-8", "CP949", euc)},
    };
}

} // namespace kvt::bench
