// Base64: the RFC 4648 vectors, line breaks, size queries and short buffers,
// the decoder's skipping and stopping rules, result texts, and random round
// trips checked against a plain bit-by-bit encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KVTBaseBase64.h"

namespace {

// Asks for the needed length first by passing a null destination, then encodes into exactly that
// many characters. The second call must answer the same count.
std::string Encode(const std::string &in, unsigned flags = B64_LINE_NONE, int lineLen = 0, int *rc = nullptr)
{
    const size_t need = KVTBaseBase64Encode2(in.data(), in.size(), nullptr, 0, flags, lineLen, rc);
    std::string out(need, '\0');
    const size_t n = KVTBaseBase64Encode2(in.data(), in.size(), out.data(), out.size(), flags, lineLen, rc);
    EXPECT_EQ(n, need);
    out.resize(n);
    return out;
}

// Everything one decode reports: the bytes written, the returned count, the result code, and where
// it stopped (null when nothing stopped it).
struct Decoded {
    std::string bytes;
    size_t answer;
    int rc;
    const char *bad;
};

// The buffer is sized by the decoder's own bound and filled with 0x7f. rc starts at -1 and bad
// starts at the source, so a test only sees null or B64_RC_OK when the decoder itself writes them.
// The bytes are cut to the count it answered.
Decoded Decode(const std::string &in, unsigned flags = 0)
{
    std::string out(KVTBaseBase64Decode(in.data(), in.size(), nullptr, 0), '\x7f');
    Decoded d{{}, 0, -1, in.data()};
    d.answer = KVTBaseBase64Decode2(in.data(), in.size(), out.data(), out.size(), flags, &d.bad, &d.rc);
    d.bytes = out.substr(0, d.answer);
    return d;
}

TEST(Base64, Rfc4648Vectors)
{
    const struct {
        const char *plain;
        const char *encoded;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto &c : cases) {
        char out[16];
        const size_t n = KVTBaseBase64Encode(c.plain, strlen(c.plain), out, sizeof out);
        EXPECT_EQ(std::string(out, n), c.encoded) << c.plain;
        // With a null destination the encoder answers the length it would write, so the query must
        // match each vector's length.
        EXPECT_EQ(KVTBaseBase64Encode(c.plain, strlen(c.plain), nullptr, 0), strlen(c.encoded));
        const Decoded d = Decode(c.encoded);
        EXPECT_EQ(d.bytes, c.plain) << c.encoded;
        EXPECT_EQ(d.rc, B64_RC_OK);
        EXPECT_EQ(d.bad, nullptr);
    }
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) {
            s.push_back(static_cast<char>(i));
        }
        return s;
    }();
    // 0xfb 0xff 0xbf is 111110 111111 111110 111111, which gives indices 62, 63, 62, 63. This
    // reaches both non-letter characters of the alphabet.
    EXPECT_EQ(Encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
    // All 256 byte values must come back unchanged after a round trip.
    EXPECT_EQ(Decode(Encode(all)).bytes, all);
}

TEST(Base64, EmptySourceNeedsNothing)
{
    int rc = -1;
    // An empty source needs no characters, even when line breaks are asked for.
    EXPECT_EQ(KVTBaseBase64Encode2("", 0, nullptr, 0, B64_LINE_64, 0, &rc), 0u);
    EXPECT_EQ(rc, B64_RC_OK);
    char out[4] = {'Z', 'Z', 'Z', 'Z'};
    rc = -1;
    // A null source with zero length counts as empty rather than as an error, and the destination
    // is not written.
    EXPECT_EQ(KVTBaseBase64Encode2(nullptr, 0, out, sizeof out, B64_LINE_76, 0, &rc), 0u);
    EXPECT_EQ(rc, B64_RC_OK);
    EXPECT_EQ(out[0], 'Z');
    EXPECT_EQ(KVTBaseBase64Decode("", 0, nullptr, 0), 0u);
    EXPECT_EQ(KVTBaseBase64Decode("", 0, out, sizeof out), 0u);
}

// chars is the whole output length with every CR LF pair included.
struct LineCase {
    size_t bytes;
    unsigned flags;
    int lineLen;
    size_t chars;
    std::vector<size_t> breaksAt;  // positions of each CR
};

TEST(Base64, LineBreaks)
{
    // For example, 49 bytes make 17 groups, which is 68 characters. With 64-character lines there
    // is one break, giving 70 characters with the CR at 64. 97 bytes make 132 characters plus two
    // breaks, giving 136 with CRs at 64 and 130. A line that is exactly full gets no trailing
    // break, as the 48-byte case shows.
    const LineCase cases[] = {
        {48, B64_LINE_64, 0, 64, {}},
        {49, B64_LINE_64, 0, 70, {64}},
        {57, B64_LINE_76, 0, 76, {}},
        {58, B64_LINE_76, 0, 82, {76}},
        {96, B64_LINE_64, 0, 130, {64}},
        {97, B64_LINE_64, 0, 136, {64, 130}},
        {49, B64_LINE_FROM_ARG, -1, 70, {64}},  // a negative length means 64
        {49, B64_LINE_FROM_ARG, 0, 68, {}},     // 0 means no breaks
        {49, B64_LINE_FROM_ARG, 8, 68 + 2 * 8, {8, 18, 28, 38, 48, 58, 68, 78}},
        {49, B64_LINE_NONE, 8, 68, {}},         // the argument counts only with FROM_ARG
        {49, B64_LINE_64 | 0x400, 0, 70, {64}}, // higher bits are ignored
    };
    for (const LineCase &c : cases) {
        std::string in(c.bytes, '\0');
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<char>(i * 37 + 11);
        }
        int rc = -1;
        const std::string out = Encode(in, c.flags, c.lineLen, &rc);
        EXPECT_EQ(rc, B64_RC_OK);
        ASSERT_EQ(out.size(), c.chars) << c.bytes << "/" << c.flags << "/" << c.lineLen;
        std::vector<size_t> breaks;
        // The search resumes past both characters of each found pair.
        for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 2)) {
            breaks.push_back(at);
        }
        EXPECT_EQ(breaks, c.breaksAt) << c.bytes << "/" << c.flags << "/" << c.lineLen;
        // The decoder must read through the breaks it was given.
        const Decoded d = Decode(out);
        EXPECT_EQ(d.bytes, in);
        // Without the breaks the text is the plain encoding.
        std::string joined = out;
        for (size_t at; (at = joined.find("\r\n")) != std::string::npos;) {
            joined.erase(at, 2);
        }
        EXPECT_EQ(joined, Encode(in));
    }
    // 49 bytes end in one byte: two pads on the last line.
    EXPECT_EQ(Encode(std::string(49, 'a'), B64_LINE_64).substr(66), "YQ==");
}

TEST(Base64, ShortDestinationIsLeftUntouched)
{
    const std::string in(49, 'q');
    for (unsigned flags : {B64_LINE_NONE, B64_LINE_64}) {
        const size_t need = KVTBaseBase64Encode2(in.data(), in.size(), nullptr, 0, flags, 0, nullptr);
        // One character short of the need fails the whole call. The test then checks that not even
        // a partial encoding was written.
        std::string out(need - 1, 'Z');
        int rc = -1;
        EXPECT_EQ(KVTBaseBase64Encode2(in.data(), in.size(), out.data(), out.size(), flags, 0, &rc), 0u);
        EXPECT_EQ(rc, B64_RC_INSUFFICIENT_BUFFER);
        EXPECT_EQ(out, std::string(need - 1, 'Z'));
        // A non-null destination with zero size answers 0, unlike the null-destination size query.
        EXPECT_EQ(KVTBaseBase64Encode(in.data(), in.size(), out.data(), 0), 0u);
    }
    // The decoder's bound counts every source character, breaks included.
    const std::string text = "Zm9vYmFy\r\nZm9v";  // 14 characters, 9 bytes
    // The bound is three bytes per started group of four source characters: 14 characters make 4
    // groups, and 4 × 3 = 12.
    EXPECT_EQ(KVTBaseBase64Decode(text.data(), text.size(), nullptr, 0), 12u);
    std::string out(11, 'Z');
    int rc = -1;
    const char *bad = text.data();
    EXPECT_EQ(KVTBaseBase64Decode2(text.data(), text.size(), out.data(), out.size(), 0, &bad, &rc), 0u);
    EXPECT_EQ(rc, B64_RC_INSUFFICIENT_BUFFER);
    // A short buffer is no bad character, so the stop pointer is cleared to null.
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(out, std::string(11, 'Z'));
    out.assign(12, 'Z');
    EXPECT_EQ(KVTBaseBase64Decode(text.data(), text.size(), out.data(), out.size()), 9u);
    EXPECT_EQ(out.substr(0, 9), "foobarfoo");
}

TEST(Base64, TwoGroupsAcrossABreak)
{
    const std::string text = "Zm9v\r\nYmFy";  // 10 characters
    // 10 characters make 3 started groups, a bound of 9. So 8 bytes are refused even though only 6
    // are written.
    EXPECT_EQ(KVTBaseBase64Decode(text.data(), text.size(), nullptr, 0), 9u);
    char out[9];
    EXPECT_EQ(KVTBaseBase64Decode(text.data(), text.size(), out, 8), 0u);
    EXPECT_EQ(KVTBaseBase64Decode(text.data(), text.size(), out, 9), 6u);
    EXPECT_EQ(std::string(out, 6), "foobar");
}

TEST(Base64, DecodingEndsAtTheFirstPaddedGroup)
{
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"Zg==Zm9v", "f"},         // more groups after the pads are not read
        {"Zm8=Zm9v", "fo"},
        {"Zm", ""},                // an incomplete group is dropped
        {"Zm9vYg", "foo"},
        {"Zm9vY", "foo"},
        {"=Zm9", std::string("\x01\x99\xbd", 3)}, // a pad before letters counts as 0 and is forgotten
        {"Z===", std::string("\x64\0\0", 3)},   // three pads: all three bytes
        {"====", std::string(3, '\0')},
        {"Zm9v====", "foo" + std::string(3, '\0')},
    };
    // For example, "=Zm9" reads as indices 0, 25, 38, 61. That is 000000 011001 100110 111101,
    // which gives bytes 01 99 bd, so this pad did not end the text.
    for (const auto &c : cases) {
        const Decoded d = Decode(c.text);
        EXPECT_EQ(d.bytes, c.bytes) << c.text;
        EXPECT_EQ(d.rc, B64_RC_OK) << c.text;
    }
}

TEST(Base64, SkippingAndStopping)
{
    const struct {
        std::string text;
        unsigned flags;
        std::string bytes;  // when it decodes
        long badAt;         // -1: no stop
    } cases[] = {
        {"Zm9v YmFy", 0, "foobar", -1},
        {"Zm9v YmFy", B64_STOP_BLANK, "", 4},
        {"Zm9v YmFy", B64_STOP_FOREIGN, "foobar", -1},     // a blank is not foreign
        {"Zm9v\tYm\bFy\v", B64_STOP_BLANK, "", 4},
        {"Zm9v\fYmFy", B64_STOP_BLANK, "foobar", -1},     // a form feed is no blank
        {"Zm9v\fYmFy", B64_STOP_FOREIGN, "", 4},
        {"Zm*9vYmFy", 0, "foobar", -1},
        {"Zm*9vYmFy", B64_STOP_FOREIGN, "", 2},
        {"Zm9v\r\nYmFy\n", B64_STOP_FOREIGN | B64_STOP_BLANK, "foobar", -1},
        {"Zm9v\x80YmFy", B64_STOP_FOREIGN, "", 4},
        {"Zm9v-YmFy", 0, "foobar", -1},                   // the URL alphabet is foreign
        {"Zm9v_YmFy", B64_STOP_FOREIGN, "", 4},
        {std::string("Zm9v\0YmFy", 9), 0, "foobar", -1},
    };
    for (const auto &c : cases) {
        const Decoded d = Decode(c.text, c.flags);
        // badAt is only used as a sign here: negative cases must decode fully, and all others must
        // stop.
        if (c.badAt < 0) {
            EXPECT_EQ(d.bytes, c.bytes) << c.text;
            EXPECT_EQ(d.rc, B64_RC_OK) << c.text;
            EXPECT_EQ(d.bad, nullptr) << c.text;
        } else {
            // A stop answers 0, even though groups before it may already be in the buffer (see
            // below).
            EXPECT_EQ(d.answer, 0u) << c.text;
            EXPECT_EQ(d.rc, B64_RC_DATA_ERROR) << c.text;
            ASSERT_NE(d.bad, nullptr) << c.text;
        }
    }
    // The bad-character pointer points into the source.
    const std::string text = "Zm9vYm*Fy";
    std::string out(9, 'Z');
    const char *bad = nullptr;
    int rc = -1;
    EXPECT_EQ(KVTBaseBase64Decode2(text.data(), text.size(), out.data(), out.size(), B64_STOP_FOREIGN, &bad, &rc), 0u);
    // The stop points at the '*' six characters in, not at the start of its group.
    EXPECT_EQ(bad, text.data() + 6);
    EXPECT_EQ(rc, B64_RC_DATA_ERROR);
    EXPECT_EQ(out.substr(0, 3), "foo");  // the group before the stop was written
    // Null pointers for the outputs are allowed.
    EXPECT_EQ(KVTBaseBase64Decode2(text.data(), text.size(), out.data(), out.size(), B64_STOP_FOREIGN, nullptr,
                                   nullptr),
              0u);
}

// The caller's flags are checked in every build: refused, nothing written.
TEST(Base64, BadEncoderArgumentsAreRefused)
{
    const std::string in = "foobar";
    // Flags 4, 15 and 0x104 are refused, although 0x400 beside B64_LINE_64 was ignored in
    // LineBreaks. Line lengths 6 and 1 are refused with B64_LINE_FROM_ARG, where 8 was accepted.
    for (const auto &[flags, lineLen] : std::vector<std::pair<unsigned, int>>{
             {4u, 0}, {15u, 0}, {0x104u, 0}, {B64_LINE_FROM_ARG, 6}, {B64_LINE_FROM_ARG, 1}}) {
        char out[64];
        memset(out, 'Z', sizeof out);
        int rc = -1;
        EXPECT_EQ(KVTBaseBase64Encode2(in.data(), in.size(), out, sizeof out, flags, lineLen, &rc), 0u)
            << flags << "/" << lineLen;
        EXPECT_EQ(rc, B64_RC_DATA_ERROR);
        EXPECT_EQ(out[0], 'Z');
        // The size query is refused too: it answers 0 rather than a length.
        EXPECT_EQ(KVTBaseBase64Encode2(in.data(), in.size(), nullptr, 0, flags, lineLen, &rc), 0u);
    }
    // A null source with a length is refused rather than read.
    int rc = -1;
    char out[8];
    // Both encoder entry points and the decoder refuse a null source with a nonzero length.
    EXPECT_EQ(KVTBaseBase64Encode2(nullptr, 3, out, sizeof out, B64_LINE_NONE, 0, &rc), 0u);
    EXPECT_EQ(rc, B64_RC_DATA_ERROR);
    EXPECT_EQ(KVTBaseBase64Encode(nullptr, 3, out, sizeof out), 0u);
    EXPECT_EQ(KVTBaseBase64Decode2(nullptr, 4, out, sizeof out, 0, nullptr, &rc), 0u);
    EXPECT_EQ(rc, B64_RC_DATA_ERROR);
}

TEST(Base64, ResultTexts)
{
    // The expected lengths are the lengths of the texts. The codes 7, -1 and 4 have no text and
    // answer an empty string of length 0.
    const struct {
        int code;
        const char *text;
        size_t length;
    } cases[] = {
        {B64_RC_OK, "Operation was successful", 24},
        {B64_RC_INSUFFICIENT_BUFFER, "The given translation buffer was not of sufficient size", 55},
        {B64_RC_TRUNCATED_INPUT, "The input did not represent a fully formed stream of octet couplings", 68},
        {B64_RC_DATA_ERROR, "Invalid data", 12},
        {7, "", 0},
        {-1, "", 0},
        {4, "", 0},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(KVTBaseBase64GetErrorString(c.code), c.text);
        EXPECT_EQ(KVTBaseBase64GetErrorStringLength(c.code), c.length);
    }
}

// The encoding taken six bits at a time from a bit string: slow and plain.
std::string ReferenceEncode(const std::string &in)
{
    // For example, "f" is 01100110. Zero-padded to 12 bits it is 011001 100000, which gives 'Z'
    // and 'g', and two '=' fill the group to four characters.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bits;
    for (unsigned char c : in) {
        for (int b = 7; b >= 0; --b) {
            bits.push_back((c >> b) & 1 ? '1' : '0');
        }
    }
    while (bits.size() % 6 != 0) {
        bits.push_back('0');
    }
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 6) {
        out.push_back(alphabet[std::stoi(bits.substr(i, 6), nullptr, 2)]);
    }
    while (out.size() % 4 != 0) {
        out.push_back('=');
    }
    return out;
}

// Random inputs of every length near the group and line boundaries agree
// with the reference and come back whole.
TEST(Base64, AgreesWithAPlainEncoder)
{
    // A fixed seed makes each failure repeat. Lengths 0 to 399 cover every remainder modulo 3 and
    // several 76-character line boundaries (57 bytes each).
    std::mt19937 rng(20240229);
    for (size_t len = 0; len < 400; ++len) {
        std::string in(len, '\0');
        for (char &c : in) {
            c = static_cast<char>(rng());
        }
        const std::string ours = Encode(in);
        ASSERT_EQ(ours, ReferenceEncode(in)) << len;
        EXPECT_EQ(Decode(ours).bytes, in) << len;
        EXPECT_EQ(Decode(Encode(in, B64_LINE_76)).bytes, in) << len;
    }
}

// Bytes the decoder skips, sprinkled anywhere, change nothing: the whole-group
// path and the byte-at-a-time path hand over to each other at every offset.
TEST(Base64, SkippedBytesAnywhere)
{
    std::mt19937 rng(7);
    // The skipped set mixes line ends, blanks, foreign characters, high bytes and NUL. All of them
    // decode with flags 0.
    const std::string skipped = std::string("\r\n \t\b\v\f*-_~\x80\xff", 14) + std::string(1, '\0');
    for (size_t len = 0; len < 200; ++len) {
        std::string in(len, '\0');
        for (char &c : in) {
            c = static_cast<char>(rng());
        }
        std::string text = Encode(in);
        // Zero to five insertions go in at random positions, the end of the text included.
        for (int k = static_cast<int>(rng() % 6); k > 0; --k) {
            text.insert(rng() % (text.size() + 1), 1, skipped[rng() % skipped.size()]);
        }
        const Decoded d = Decode(text);
        ASSERT_EQ(d.bytes, in) << len << " " << text;
        EXPECT_EQ(d.rc, B64_RC_OK);
    }
}

} // namespace
