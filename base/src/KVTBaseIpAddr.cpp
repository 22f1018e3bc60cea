// IPv4 addresses to and from dotted text and host names; the text form of
// 64-bit interface identifiers. Resolver calls use their reentrant forms.
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <netdb.h>

#include "KVTBaseIpAddr.h"
#include "KVTBaseString.h"

// Nonzero makes KVTBaseIpAddrHostname ask the resolver for a name; at zero, its default, only the
// dotted form is produced.
int KVTBaseIpAddrLookUpDNS = 0;

namespace {

// All-ones value that KVTBaseIpAddrAddress and KVTBaseIpAddrGetAddr return when the text cannot be
// turned into an address.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Scratch space for the reentrant resolver calls, which put the names and address lists of their
// result inside it; a reply that does not fit makes the call report failure.
constexpr size_t kResolverWorkArea = 2048;

} // namespace

char *KVTBaseIpAddrNtoA(char *out, uint32_t ipaddr) noexcept
{
    unsigned char bytes[4];
    memcpy(bytes, &ipaddr, sizeof bytes);
    snprintf(out, 16, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    return out;
}

char *KVTBaseIpAddrHostname(char *out, int size, uint32_t ipaddr) noexcept
{
    if (out == nullptr || size < 1) {
        return out;
    }
    if (KVTBaseIpAddrLookUpDNS != 0) {
        struct hostent entry {};
        struct hostent *found = nullptr;
        char work[kResolverWorkArea];
        int error = 0;
        // The name is taken only when it fits in size with its terminator; otherwise, or when the
        // lookup fails, the dotted form is used.
        if (gethostbyaddr_r(&ipaddr, sizeof ipaddr, AF_INET, &entry, work, sizeof work, &found, &error) == 0 &&
            found != nullptr && found->h_name != nullptr && strlen(found->h_name) < static_cast<size_t>(size)) {
            return KVTBaseStringNCpy(out, found->h_name, size);
        }
    }
    char dotted[16];
    return KVTBaseStringNCpy(out, KVTBaseIpAddrNtoA(dotted, ipaddr), size);
}

uint32_t KVTBaseIpAddrAddress(const char *text) noexcept
{
    struct in_addr address {};
    // inet_aton also accepts shortened and non-decimal forms; the result is in network byte order.
    if (text == nullptr || inet_aton(text, &address) == 0) {
        return kNone;
    }
    return address.s_addr;
}

uint32_t KVTBaseIpAddrGetAddr(const char *text) noexcept
{
    const uint32_t address = KVTBaseIpAddrAddress(text);
    // Text that parses as an address needs no lookup; only other text goes to the resolver, whose
    // first IPv4 address is returned.
    if (address != kNone || text == nullptr) {
        return address;
    }
    struct hostent entry {};
    struct hostent *found = nullptr;
    char work[kResolverWorkArea];
    int error = 0;
    if (gethostbyname_r(text, &entry, work, sizeof work, &found, &error) != 0 || found == nullptr ||
        found->h_length != 4 || found->h_addr_list[0] == nullptr) {
        return kNone;
    }
    uint32_t first = 0;
    memcpy(&first, found->h_addr_list[0], sizeof first);
    return first;
}

int KVTBaseIpAddrIsIPv4(const char *text) noexcept
{
    if (text == nullptr || text[0] == '\0') {
        return -1;
    }
    int dots = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == '.') {
            ++dots;
        } else if (!isdigit(static_cast<unsigned char>(*p))) {
            return -1;
        }
    }
    struct in_addr address {};
    return dots == 3 && inet_aton(text, &address) != 0 ? 0 : -1;
}

char *KVTBaseIpAddrIfIDNtoA(char *out, int size, const uint8_t *ifid) noexcept
{
    if (out == nullptr || size < 1) {
        return out;
    }
    // Each pair of bytes forms one hex group without leading zeros, e.g. bytes 02 00 00 ff 00 00
    // 00 01 give "200:ff:0:1".
    snprintf(out, static_cast<size_t>(size), "%x:%x:%x:%x", (ifid[0] << 8) | ifid[1], (ifid[2] << 8) | ifid[3],
             (ifid[4] << 8) | ifid[5], (ifid[6] << 8) | ifid[7]);
    return out;
}

uint8_t *KVTBaseIpAddrIfIDAtoN(const char *text, uint8_t *out) noexcept
{
    static constexpr char kDigits[] = "0123456789abcdef";
    constexpr int kLastGroup = 6;
    if (text == nullptr || out == nullptr) {
        return nullptr;
    }
    unsigned group = 0;
    int digits = 0;
    int at = 0;
    // Exactly four colon-separated groups of one to four hex digits, in either case, are accepted,
    // e.g. "200:ff:0:1" fills all eight bytes; out may be partly written when null is returned.
    for (const char *p = text;; ++p) {
        if (*p != ':' && *p != '\0') {
            const char c = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
            const char *digit = strchr(kDigits, c);
            if (digit == nullptr || ++digits > 4) {
                return nullptr;
            }
            group = group * 16 + static_cast<unsigned>(digit - kDigits);
            continue;
        }
        if (digits == 0) {
            return nullptr;
        }
        out[at] = static_cast<uint8_t>(group >> 8);
        out[at + 1] = static_cast<uint8_t>(group);
        if (*p == '\0') {
            return at == kLastGroup ? out : nullptr;
        }
        at += 2;
        if (at > kLastGroup) {
            return nullptr;
        }
        group = 0;
        digits = 0;
    }
}
