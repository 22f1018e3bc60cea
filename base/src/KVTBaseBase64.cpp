// Base64 encoding and decoding in one pass over the source, writing straight
// into the caller's buffer. Both directions take whole groups through wide
// lookup tables and fall back to the byte-at-a-time rules only where a group
// is not plain alphabet (line breaks, pads, skipped or foreign bytes).
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "KVTBaseBase64.h"

namespace {

constexpr char b64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kNotAlphabet = 255;

// Value 0-63 of each alphabet byte; 255 for every other byte, "=" included.
constexpr std::array<unsigned char, 256> b64_indexes = [] {
    std::array<unsigned char, 256> t{};
    t.fill(kNotAlphabet);
    for (unsigned v = 0; v < 64; ++v) {
        t[static_cast<unsigned char>(b64_chars[v])] = static_cast<unsigned char>(v);
    }
    return t;
}();

// Two characters for every 12-bit value, as they lie in memory.
constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
    std::array<std::array<char, 2>, 4096> t{};
    for (unsigned v = 0; v < 4096; ++v) {
        t[v] = {b64_chars[v >> 6], b64_chars[v & 63]};
    }
    return t;
}();

// For each position p of a group of four characters: the character's value
// moved to its place in the 24-bit group, or a bit above 24 bits for a byte
// outside the alphabet, so one OR of four lookups checks the whole group.
constexpr uint32_t kBad = 1u << 24;
constexpr std::array<std::array<uint32_t, 256>, 4> kPlaced = [] {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (unsigned p = 0; p < 4; ++p) {
        for (unsigned c = 0; c < 256; ++c) {
            const unsigned v = b64_indexes[c];
            t[p][c] = v == kNotAlphabet ? kBad : v << (18 - 6 * p);
        }
    }
    return t;
}();

constexpr unsigned kLineFlagMask = 0xF;
constexpr unsigned kDefaultLine = 64;

struct LineChoice {
    bool valid;
    unsigned length;  // 0: no line breaks
};

// The encoder flags' line length, by the value of their low four bits.
LineChoice ChooseLine(unsigned flags, int lineLen)
{
    switch (flags & kLineFlagMask) {
    case B64_LINE_FROM_ARG:
        if (lineLen < 0) {
            return {true, kDefaultLine};
        }
        return {lineLen % 4 == 0, static_cast<unsigned>(lineLen)};
    case B64_LINE_NONE:
        return {true, 0};
    case B64_LINE_64:
        return {true, 64};
    case B64_LINE_76:
        return {true, 76};
    default:
        return {false, 0};
    }
}

void Store(int *rc, int code)
{
    if (rc != nullptr) {
        *rc = code;
    }
}

// Characters needed for n bytes with lines of lineLen (0: none); 0 when the
// count would not fit in size_t.
size_t EncodedSize(size_t n, unsigned lineLen)
{
    if (n > SIZE_MAX / 4) {
        return 0;
    }
    const size_t count = (n + 2) / 3 * 4;
    if (lineLen == 0 || count == 0) {
        return count;
    }
    return count + 2 * ((count + lineLen - 1) / lineLen - 1);
}

// Encodes groups whole groups of three bytes; returns the new write position.
char *EncodeGroups(const unsigned char *in, size_t groups, char *out)
{
    for (size_t g = 0; g < groups; ++g, in += 3, out += 4) {
        const uint32_t v = static_cast<uint32_t>(in[0]) << 16 | static_cast<uint32_t>(in[1]) << 8 | in[2];
        memcpy(out, kPairs[v >> 12].data(), 2);
        memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
    }
    return out;
}

size_t KVTBaseBase64MainEncode(const unsigned char *src, size_t n, char *dest, size_t size, unsigned lineLen,
                               int *rc)
{
    Store(rc, B64_RC_OK);
    if (src == nullptr && n > 0) {
        Store(rc, B64_RC_DATA_ERROR);
        return 0;
    }
    const size_t needed = EncodedSize(n, lineLen);
    if (dest == nullptr) {
        return needed;
    }
    if (size < needed || (needed == 0 && n > 0)) {
        Store(rc, B64_RC_INSUFFICIENT_BUFFER);
        return 0;
    }
    size_t groups = n / 3;
    const size_t rest = n % 3;
    char *out = dest;
    const size_t groupsPerLine = lineLen == 0 ? groups : lineLen / 4;
    while (groups > 0) {
        const size_t now = groups < groupsPerLine ? groups : groupsPerLine;
        out = EncodeGroups(src, now, out);
        src += now * 3;
        groups -= now;
        // A full line is closed only when more characters follow it.
        if (lineLen != 0 && now == groupsPerLine && (groups > 0 || rest > 0)) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    if (rest > 0) {
        const unsigned b0 = src[0];
        const unsigned b1 = rest == 2 ? src[1] : 0;
        out[0] = b64_chars[b0 >> 2];
        out[1] = b64_chars[(b0 & 3) << 4 | b1 >> 4];
        out[2] = rest == 2 ? b64_chars[(b1 & 15) << 2] : '=';
        out[3] = '=';
        out += 4;
    }
    return static_cast<size_t>(out - dest);
}

// The 24 bits of four characters; kBad or more when one is not alphabet.
inline uint32_t Group(const unsigned char *in)
{
    return kPlaced[0][in[0]] | kPlaced[1][in[1]] | kPlaced[2][in[2]] | kPlaced[3][in[3]];
}

inline void PutGroup(unsigned char *out, uint32_t v)
{
    out[0] = static_cast<unsigned char>(v >> 16);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v);
}

// The four bytes of v, most significant first.
inline void PutFour(unsigned char *out, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap32(v);
    }
    memcpy(out, &v, 4);
}

// Decodes groups of four alphabet characters, three bytes each, while they
// last (two groups a step). Returns the characters used; out moves on.
size_t DecodePlainGroups(const unsigned char *in, size_t n, unsigned char *&out)
{
    size_t i = 0;
    for (; n - i >= 8; i += 8, out += 6) {
        const uint32_t v = Group(in + i);
        const uint32_t w = Group(in + i + 4);
        if ((v | w) >= kBad) {
            break;
        }
        // One 4-byte store; its last byte is w's first, written next.
        PutFour(out, v << 8);
        PutGroup(out + 3, w);
    }
    for (; n - i >= 4; i += 4, out += 3) {
        const uint32_t v = Group(in + i);
        if (v >= kBad) {
            break;
        }
        PutGroup(out, v);
    }
    return i;
}

// The usual last group, "xy==" or "xyz=", at in: writes its one or two
// bytes and answers true (decoding ends there). False for anything else.
bool DecodePaddedGroup(const unsigned char *in, unsigned char *&out)
{
    if (in[3] != '=') {
        return false;
    }
    const bool onePad = in[2] != '=';
    const uint32_t v = kPlaced[0][in[0]] | kPlaced[1][in[1]] | (onePad ? kPlaced[2][in[2]] : 0);
    if (v >= kBad) {
        return false;
    }
    *out++ = static_cast<unsigned char>(v >> 16);
    if (onePad) {
        *out++ = static_cast<unsigned char>(v >> 8);
    }
    return true;
}

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\b' || c == '\v';
}

size_t KVTBaseBase64MainDecode(const char *src, size_t m, unsigned char *dest, size_t size, unsigned flags,
                               const char **badChar, int *rc)
{
    Store(rc, B64_RC_OK);
    if (badChar != nullptr) {
        *badChar = nullptr;
    }
    if (src == nullptr && m > 0) {
        Store(rc, B64_RC_DATA_ERROR);
        return 0;
    }
    // Every source character counts toward the bound, skipped ones too.
    const size_t bound = (m / 4 + (m % 4 != 0)) * 3;
    if (dest == nullptr) {
        return bound;
    }
    if (size < bound) {
        Store(rc, B64_RC_INSUFFICIENT_BUFFER);
        return 0;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(src);
    unsigned char *out = dest;
    unsigned values[4];
    unsigned held = 0;
    unsigned pads = 0;
    size_t i = 0;
    while (i < m) {
        if (held == 0) {
            i += DecodePlainGroups(in + i, m - i, out);
            if (m - i >= 4 && DecodePaddedGroup(in + i, out)) {
                break;
            }
            if (i == m) {
                break;
            }
        }
        const unsigned char c = in[i];
        const unsigned value = b64_indexes[c];
        if (c == '=') {
            values[held++] = 0;
            ++pads;
        } else if (value != kNotAlphabet) {
            values[held++] = value;
            pads = 0;
        } else if (c != '\r' && c != '\n' &&
                   (flags & (IsBlank(c) ? B64_STOP_BLANK : B64_STOP_FOREIGN)) != 0) {
            Store(rc, B64_RC_DATA_ERROR);
            if (badChar != nullptr) {
                *badChar = src + i;
            }
            return 0;
        }
        ++i;
        if (held < 4) {
            continue;
        }
        // A group with pads ends the decoding: 2 pads leave one byte, 1 pad
        // two, 3 or 4 pads (pads before alphabet characters) all three.
        *out++ = static_cast<unsigned char>(values[0] << 2 | values[1] >> 4);
        if (pads == 2) {
            break;
        }
        *out++ = static_cast<unsigned char>((values[1] & 15) << 4 | values[2] >> 2);
        if (pads == 1) {
            break;
        }
        *out++ = static_cast<unsigned char>((values[2] & 3) << 6 | values[3]);
        if (pads >= 3) {
            break;
        }
        held = 0;
    }
    return static_cast<size_t>(out - dest);
}

} // namespace

size_t KVTBaseBase64Encode(const void *src, size_t src_len, char *dest, size_t dest_size) noexcept
{
    return KVTBaseBase64MainEncode(static_cast<const unsigned char *>(src), src_len, dest, dest_size, 0, nullptr);
}

size_t KVTBaseBase64Encode2(const void *src, size_t src_len, char *dest, size_t dest_size, unsigned flags,
                            int line_len, int *rc) noexcept
{
    // Checked in every build: a bad choice is refused, never guessed at.
    const LineChoice line = ChooseLine(flags, line_len);
    if (!line.valid) {
        Store(rc, B64_RC_DATA_ERROR);
        return 0;
    }
    return KVTBaseBase64MainEncode(static_cast<const unsigned char *>(src), src_len, dest, dest_size, line.length,
                                   rc);
}

size_t KVTBaseBase64Decode(const char *src, size_t src_len, void *dest, size_t dest_size) noexcept
{
    return KVTBaseBase64MainDecode(src, src_len, static_cast<unsigned char *>(dest), dest_size, 0, nullptr, nullptr);
}

size_t KVTBaseBase64Decode2(const char *src, size_t src_len, void *dest, size_t dest_size, unsigned flags,
                            const char **bad_char, int *rc) noexcept
{
    return KVTBaseBase64MainDecode(src, src_len, static_cast<unsigned char *>(dest), dest_size, flags, bad_char, rc);
}
