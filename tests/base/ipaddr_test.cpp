// IPv4 address texts, host names, interface identifiers and IPv6 address
// operations.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>

#include "BaseTestSupport.h"
#include "ConfTestSupport.h"
#include "KVTBaseIpAddr.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Builds a uint32_t whose bytes in memory are a, b, c, d in that order. The address then compares
// the same on any host byte order.
uint32_t Bytes(unsigned a, unsigned b, unsigned c, unsigned d)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    uint32_t address = 0;
    memcpy(&address, bytes, sizeof address);
    return address;
}

TEST(IpAddr, DottedQuadOfTheBytesInMemoryOrder)
{
    char out[16];
    // NtoA writes into out and answers out. 16 bytes hold the longest text, 15 characters, plus
    // the terminator.
    EXPECT_STREQ(KVTBaseIpAddrNtoA(out, Bytes(127, 0, 0, 1)), "127.0.0.1");
    EXPECT_STREQ(KVTBaseIpAddrNtoA(out, Bytes(255, 255, 255, 255)), "255.255.255.255");
    EXPECT_STREQ(KVTBaseIpAddrNtoA(out, 0), "0.0.0.0");
}

struct AddressCase {
    const char *text;
    uint32_t address;
};

class IpAddrAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(IpAddrAddress, ConvertsWithoutALookup)
{
    EXPECT_EQ(KVTBaseIpAddrAddress(GetParam().text), GetParam().address);
    EXPECT_EQ(KVTBaseIpAddrGetAddr(GetParam().text), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Table, IpAddrAddress,
                         ::testing::Values(AddressCase{"10.1.2.3", Bytes(10, 1, 2, 3)},
                                           AddressCase{"0.0.0.0", 0}, AddressCase{"127.1", Bytes(127, 0, 0, 1)},
                                           AddressCase{"010.0.0.1", Bytes(8, 0, 0, 1)},
                                           AddressCase{"0x7f.0.0.1", Bytes(127, 0, 0, 1)},
                                           AddressCase{"255.255.255.255", kNone}));

TEST(IpAddr, AddressRefusals)
{
    // A part over 255, a name and null are all refused with kNone.
    EXPECT_EQ(KVTBaseIpAddrAddress("1.2.3.256"), kNone);
    EXPECT_EQ(KVTBaseIpAddrAddress("host"), kNone);
    EXPECT_EQ(KVTBaseIpAddrAddress(nullptr), kNone);
    EXPECT_EQ(KVTBaseIpAddrGetAddr(nullptr), kNone);
}

TEST(IpAddr, HostNamesFromTheHostsFile)
{
    EXPECT_EQ(KVTBaseIpAddrGetAddr("localhost"), Bytes(127, 0, 0, 1));
}

// Lookups that would ask a name server run where no packet can leave.
TEST(IpAddr, UnresolvableNameIsNone)
{
    EXPECT_EQ(kvt::test::RunWithoutNetwork([] { return KVTBaseIpAddrGetAddr("no-such-host.invalid") == kNone ? 0 : 1; }),
              0);
}

TEST(IpAddr, HostnameWithAndWithoutReverseLookups)
{
    char out[64];
    // The global switch controls reverse lookups: with 0, Hostname answers the dotted quad. The
    // test sets it back to 0 at the end so other tests do no lookups.
    KVTBaseIpAddrLookUpDNS = 0;
    EXPECT_STREQ(KVTBaseIpAddrHostname(out, sizeof out, Bytes(127, 0, 0, 1)), "127.0.0.1");
    KVTBaseIpAddrLookUpDNS = 1;
    // The hosts file names the loopback address.
    const std::string name = KVTBaseIpAddrHostname(out, sizeof out, Bytes(127, 0, 0, 1));
    EXPECT_NE(name, "127.0.0.1");
    EXPECT_EQ(KVTBaseIpAddrGetAddr(name.c_str()), Bytes(127, 0, 0, 1));
    // A buffer of exactly the name's length plus one holds the whole name.
    EXPECT_EQ(std::string(KVTBaseIpAddrHostname(out, static_cast<int>(name.size()) + 1, Bytes(127, 0, 0, 1))), name);
    // A name that does not fit falls back to the dotted quad, cut to the buffer.
    EXPECT_EQ(std::string(KVTBaseIpAddrHostname(out, static_cast<int>(name.size()), Bytes(127, 0, 0, 1))),
              std::string("127.0.0.1").substr(0, name.size() - 1));
    EXPECT_EQ(kvt::test::RunWithoutNetwork([] {
                  char text[64];
                  return strcmp(KVTBaseIpAddrHostname(text, sizeof text, Bytes(127, 0, 0, 2)), "127.0.0.2");
              }),
              0);
    KVTBaseIpAddrLookUpDNS = 0;
}

struct IsIPv4Case {
    const char *text;
    int result;
};

class IpAddrIsIPv4 : public ::testing::TestWithParam<IsIPv4Case> {};

TEST_P(IpAddrIsIPv4, AnswersZeroForADottedQuad)
{
    // IsIPv4 answers 0 or -1. "010" passes while "08" fails, and so do texts with three or five
    // parts, spaces at either end, letters, empty text and null.
    EXPECT_EQ(KVTBaseIpAddrIsIPv4(GetParam().text), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, IpAddrIsIPv4,
                         ::testing::Values(IsIPv4Case{"192.168.0.1", 0}, IsIPv4Case{"010.1.1.1", 0},
                                           IsIPv4Case{"0.0.0.0", 0}, IsIPv4Case{"1.2.3", -1},
                                           IsIPv4Case{"1.2.3.4.5", -1}, IsIPv4Case{"1.2.3.256", -1},
                                           IsIPv4Case{"1.2.3.08", -1}, IsIPv4Case{" 1.2.3.4", -1},
                                           IsIPv4Case{"1.2.3.4 ", -1}, IsIPv4Case{"a.b.c.d", -1},
                                           IsIPv4Case{"", -1}, IsIPv4Case{nullptr, -1}));

struct IfIdCase {
    const char *text;
    bool ok;
    // bytes and back are only read when ok is true; a refused text makes the parse answer null.
    unsigned char bytes[8];
    const char *back;  // the text form of the bytes
};

class IpAddrIfId : public ::testing::TestWithParam<IfIdCase> {};

TEST_P(IpAddrIfId, ReadsFourGroups)
{
    const IfIdCase &c = GetParam();
    uint8_t out[8] = {};
    // Four hex groups of up to four digits are stored big-endian, two bytes each. For example,
    // "A:bc:1234:FFFF" gives 0x000A as {0, 10} and 0x1234 as {18, 52}. The text form is lower case
    // without leading zeros, so "0001" comes back as "1".
    uint8_t *result = KVTBaseIpAddrIfIDAtoN(c.text, out);
    if (!c.ok) {
        EXPECT_EQ(result, nullptr);
        return;
    }
    ASSERT_EQ(result, out);
    EXPECT_EQ(memcmp(out, c.bytes, 8), 0);
    char text[40];
    EXPECT_STREQ(KVTBaseIpAddrIfIDNtoA(text, sizeof text, out), c.back);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IpAddrIfId,
    ::testing::Values(IfIdCase{"0:0:0:1", true, {0, 0, 0, 0, 0, 0, 0, 1}, "0:0:0:1"},
                      IfIdCase{"A:bc:1234:FFFF", true, {0, 10, 0, 188, 18, 52, 255, 255}, "a:bc:1234:ffff"},
                      IfIdCase{"0001:0:0:0", true, {0, 1, 0, 0, 0, 0, 0, 0}, "1:0:0:0"},
                      IfIdCase{"1:2:3", false, {}, nullptr}, IfIdCase{"1:2:3:4:5", false, {}, nullptr},
                      IfIdCase{"1:2:3:4:", false, {}, nullptr}, IfIdCase{"12345:0:0:0", false, {}, nullptr},
                      IfIdCase{"::1:2", false, {}, nullptr}, IfIdCase{"g:0:0:0", false, {}, nullptr},
                      IfIdCase{"", false, {}, nullptr}));

TEST(IpAddr, IfIdTextIsCutToTheBuffer)
{
    const uint8_t id[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    char text[8];
    // 8 bytes hold seven characters and the terminator, so the full text is cut after "1234:56".
    EXPECT_STREQ(KVTBaseIpAddrIfIDNtoA(text, sizeof text, id), "1234:56");
}

struct in6_addr V6(const char *text)
{
    struct in6_addr address {};
    // Fails the calling test on a refused text and answers the parsed address.
    EXPECT_EQ(KVTBaseIpAddrV6Addr(text, &address), 0) << text;
    return address;
}

TEST(IpAddrV6, TextForms)
{
    struct in6_addr address {};
    EXPECT_EQ(KVTBaseIpAddrV6Addr("fe80::1:2", &address), 0);
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ(KVTBaseIpAddrV6NtoA(text, sizeof text, &address), "fe80::1:2");
    // A 5-byte buffer is too small, and V6NtoA answers null instead of cutting the text as
    // IfIDNtoA does.
    EXPECT_EQ(KVTBaseIpAddrV6NtoA(text, 5, &address), nullptr);
    const struct in6_addr before = address;
    EXPECT_EQ(KVTBaseIpAddrV6Addr("fe80::1::2", &address), -1);
    EXPECT_EQ(KVTBaseIpAddrV6Addr("1.2.3.4", &address), -1);
    EXPECT_EQ(memcmp(&before, &address, sizeof address), 0) << "a refused text leaves the address";
}

TEST(IpAddrV6, SpecialAddresses)
{
    struct in6_addr a = V6("::1");
    // The Is checks answer 0 for a match and -1 otherwise; NONE is all bits set.
    EXPECT_EQ(KVTBaseIpAddrV6IsAddrLOOPBACK(&a), 0);
    EXPECT_EQ(KVTBaseIpAddrV6IsAddrANY(&a), -1);
    KVTBaseIpAddrV6SetAddrANY(&a);
    EXPECT_EQ(KVTBaseIpAddrV6IsAddrANY(&a), 0);
    EXPECT_EQ(KVTBaseIpAddrV6IsAddrLOOPBACK(&a), -1);
    KVTBaseIpAddrV6SetAddrNONE(&a);
    EXPECT_EQ(KVTBaseIpAddrV6IsAddrNONE(&a), 0);
    char text[INET6_ADDRSTRLEN];
    EXPECT_STREQ(KVTBaseIpAddrV6NtoA(text, sizeof text, &a), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
    KVTBaseIpAddrV6SetAddrLOOPBACK(&a);
    EXPECT_EQ(KVTBaseIpAddrV6IsAddrLOOPBACK(&a), 0);
    EXPECT_EQ(KVTBaseIpAddrV6IsAddrNONE(&a), -1);
}

TEST(IpAddrV6, CopyMaskAndCompare)
{
    const struct in6_addr a = V6("2001:db8:1:2::5");
    struct in6_addr b {};
    KVTBaseIpAddrV6CopyAddr(&b, &a);
    EXPECT_EQ(KVTBaseIpAddrV6IsSameAddr(&a, &b), 0);
    EXPECT_EQ(KVTBaseIpAddrV6CompairAddr(&a, &b), 0);
    const struct in6_addr mask = V6("ffff:ffff:ffff::");
    KVTBaseIpAddrV6Mask(&b, &b, &mask);  // the output may be an input
    char text[INET6_ADDRSTRLEN];
    // Masking with the first 48 bits set keeps 2001:db8:1 and clears the rest.
    EXPECT_STREQ(KVTBaseIpAddrV6NtoA(text, sizeof text, &b), "2001:db8:1::");
    EXPECT_EQ(KVTBaseIpAddrV6IsSameAddr(&a, &b), -1);
    // Words compare as unsigned numbers in the machine's order.
    EXPECT_EQ(KVTBaseIpAddrV6CompairAddr(&b, &a), -1);
    EXPECT_EQ(KVTBaseIpAddrV6CompairAddr(&a, &b), 1);
    const struct in6_addr low = V6("::1");
    const struct in6_addr high = V6("8000::");
    uint32_t word0 = 0;
    memcpy(&word0, high.s6_addr, sizeof word0);
    // The first word of "::1" is 0, since only its last byte is set, so high compares greater
    // whenever its first word is nonzero.
    EXPECT_EQ(KVTBaseIpAddrV6CompairAddr(&high, &low), word0 > 0 ? 1 : -1);
}

TEST(IpAddrV6, WordBitOperations)
{
    struct in6_addr a {};
    KVTBaseIpAddrV6ShiftAddr(&a, 0);
    // ShiftAddr sets bit n in each of the four 32-bit words: bits 0 and 31 give 0x80000001 in
    // every word.
    KVTBaseIpAddrV6ShiftAddr(&a, 31);
    uint32_t words[4];
    memcpy(words, a.s6_addr, sizeof words);
    for (uint32_t w : words) {
        EXPECT_EQ(w, 0x80000001u);
    }
    KVTBaseIpAddrV6ShiftAddr(&a, 32);  // out of range: unchanged
    KVTBaseIpAddrV6ShiftAddr(&a, -1);
    memcpy(words, a.s6_addr, sizeof words);
    EXPECT_EQ(words[2], 0x80000001u);
    // UnShiftAddr flips every bit of each word, turning 0x80000001 into 0x7FFFFFFE.
    KVTBaseIpAddrV6UnShiftAddr(&a);
    memcpy(words, a.s6_addr, sizeof words);
    for (uint32_t w : words) {
        EXPECT_EQ(w, 0x7FFFFFFEu);
    }
}

} // namespace
