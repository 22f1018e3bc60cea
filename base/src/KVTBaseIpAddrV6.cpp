// IPv6 address operations on 16-byte addresses. The word operations see the
// address as four 32-bit words in the machine's byte order.
#include <arpa/inet.h>
#include <cstring>

#include "KVTBaseIpAddr.h"

namespace {

constexpr int kWords = 4;

// The words keep the bytes' memory order, so their numeric values depend on the machine's byte
// order.
void Words(const struct in6_addr *addr, uint32_t words[kWords])
{
    memcpy(words, addr->s6_addr, sizeof addr->s6_addr);
}

void SetWords(struct in6_addr *addr, const uint32_t words[kWords])
{
    memcpy(addr->s6_addr, words, sizeof addr->s6_addr);
}

bool AllBytes(const struct in6_addr *addr, unsigned char value)
{
    for (unsigned char byte : addr->s6_addr) {
        if (byte != value) {
            return false;
        }
    }
    return true;
}

} // namespace

// Returns out, or null on bad arguments or when size is too small for the text; 46 bytes
// (INET6_ADDRSTRLEN) always suffice.
char *KVTBaseIpAddrV6NtoA(char *out, int size, const struct in6_addr *addr) noexcept
{
    if (out == nullptr || size < 1 || addr == nullptr) {
        return nullptr;
    }
    return const_cast<char *>(inet_ntop(AF_INET6, addr, out, static_cast<socklen_t>(size)));
}

int KVTBaseIpAddrV6Addr(const char *text, struct in6_addr *out) noexcept
{
    struct in6_addr parsed {};
    // Parsing into a local leaves out untouched when the text is not an IPv6 address; 0 means
    // success and -1 failure.
    if (text == nullptr || out == nullptr || inet_pton(AF_INET6, text, &parsed) != 1) {
        return -1;
    }
    *out = parsed;
    return 0;
}

void KVTBaseIpAddrV6Mask(struct in6_addr *out, const struct in6_addr *addr, const struct in6_addr *mask) noexcept
{
    // Bytewise AND; out may be the same object as addr or mask, since each byte is read before it
    // is written.
    for (size_t i = 0; i < sizeof out->s6_addr; ++i) {
        out->s6_addr[i] = addr->s6_addr[i] & mask->s6_addr[i];
    }
}

void KVTBaseIpAddrV6CopyAddr(struct in6_addr *dst, const struct in6_addr *src) noexcept
{
    // memmove allows dst and src to overlap or be the same.
    memmove(dst->s6_addr, src->s6_addr, sizeof dst->s6_addr);
}

int KVTBaseIpAddrV6CompairAddr(const struct in6_addr *a, const struct in6_addr *b) noexcept
{
    uint32_t wa[kWords];
    uint32_t wb[kWords];
    Words(a, wa);
    Words(b, wb);
    // Words are compared as host-order numbers, so on a little-endian machine the order differs
    // from the bytes' order; the result is -1, 0 or 1.
    for (int i = 0; i < kWords; ++i) {
        if (wa[i] != wb[i]) {
            return wa[i] < wb[i] ? -1 : 1;
        }
    }
    return 0;
}

int KVTBaseIpAddrV6IsSameAddr(const struct in6_addr *a, const struct in6_addr *b) noexcept
{
    // Like the checks below, 0 means yes and -1 means no.
    return memcmp(a->s6_addr, b->s6_addr, sizeof a->s6_addr) == 0 ? 0 : -1;
}

int KVTBaseIpAddrV6IsAddrANY(const struct in6_addr *addr) noexcept
{
    return AllBytes(addr, 0) ? 0 : -1;
}

void KVTBaseIpAddrV6SetAddrANY(struct in6_addr *addr) noexcept
{
    memset(addr->s6_addr, 0, sizeof addr->s6_addr);
}

int KVTBaseIpAddrV6IsAddrNONE(const struct in6_addr *addr) noexcept
{
    return AllBytes(addr, 0xFF) ? 0 : -1;
}

void KVTBaseIpAddrV6SetAddrNONE(struct in6_addr *addr) noexcept
{
    memset(addr->s6_addr, 0xFF, sizeof addr->s6_addr);
}

int KVTBaseIpAddrV6IsAddrLOOPBACK(const struct in6_addr *addr) noexcept
{
    return memcmp(addr->s6_addr, in6addr_loopback.s6_addr, sizeof addr->s6_addr) == 0 ? 0 : -1;
}

void KVTBaseIpAddrV6SetAddrLOOPBACK(struct in6_addr *addr) noexcept
{
    *addr = in6addr_loopback;
}

void KVTBaseIpAddrV6ShiftAddr(struct in6_addr *addr, int bit) noexcept
{
    // Sets bit number bit in each of the four words rather than shifting; values outside 0 to 31
    // are ignored, as 1u << 32 would be undefined. E.g. bit 0 on the any address makes each word
    // 1.
    if (bit < 0 || bit > 31) {
        return;
    }
    uint32_t words[kWords];
    Words(addr, words);
    for (uint32_t &w : words) {
        w |= 1u << bit;
    }
    SetWords(addr, words);
}

void KVTBaseIpAddrV6UnShiftAddr(struct in6_addr *addr) noexcept
{
    uint32_t words[kWords];
    Words(addr, words);
    // Complements all 128 bits; doing it twice restores the address.
    for (uint32_t &w : words) {
        w = ~w;
    }
    SetWords(addr, words);
}
