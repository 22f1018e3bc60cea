/*
 * KVTRadSlib over Debian's FreeRADIUS client library. The only unit that
 * includes the library's headers: they are C only, build.h has to come
 * first, and autoconf.h wants an automask.h that is not shipped (an empty
 * stub beside this file stands in).
 */
#include <freeradius/build.h>
#include <freeradius/libradius.h>
#include <freeradius/md5.h>

#include <string.h>

#include "KVTRadSlib.h"

/* Sizes, attribute numbers and limits for the packet walk and the operator mapping below. Offsets
   follow RADIUS's 20-byte header and the Vendor-Specific prefix of type, length and a four-byte
   vendor number. */
enum {
    kHeaderLength = 20,   /* code, id, length, authenticator */
    kVendorSpecific = 26,
    kCalledStationId = 30,
    kVendorShortest = 8,  /* a Vendor-Specific attribute that carries no sub-attribute */
    kVendorUsr = 429,     /* four-byte sub-attribute types: not walked */
    kOldOpIncrement = 8,  /* first operator number that the "++" operator moved up by one */
    kNasMacSize = 254
};

/* ---- dictionary ---- */

int KVTRadSlibDictInitial(const char *dir, const char *fn)
{
    /* Without a directory or file name the error text is still set, so KVTRadSlibLogStrError
       explains the -1. */
    if (dir == NULL || fn == NULL) {
        fr_strerror_printf("no dictionary given");
        return -1;
    }
    /* Any negative library result becomes -1, so callers test a single value. */
    return dict_init(dir, fn) < 0 ? -1 : 0;
}

unsigned KVTRadSlibDictAttrByName(const char *name)
{
    const DICT_ATTR *da = name != NULL ? dict_attrbyname(name) : NULL;
    if (da == NULL) {
        fr_strerror_printf("Can't find attribute %s\n", name != NULL ? name : "");
        return 0;
    }
    /* Packs vendor and attribute into one number that KVTRadSlibValuePairFind and
       KVTRadSlibValuePairDelete split again: vendor 9, attribute 1 gives 9 * 65536 + 1 = 589825.
       The 0 returned above is the not-found answer that the Str lookups test. */
    return (unsigned)(da->vendor * 65536u + da->attr);
}

/* ---- packets ---- */

RADIUS_PACKET *KVTRadSlibRadiusAlloc(int new_vector)
{
    /* Any nonzero new_vector is turned into true before it reaches the library. */
    return rad_alloc(NULL, new_vector != 0);
}

void KVTRadSlibRadiusFree(RADIUS_PACKET **packet)
{
    if (packet != NULL && *packet != NULL) {
        /* The address is passed rather than the packet, so the caller's pointer is cleared along
           with the packet. */
        rad_free(packet);
    }
}

int KVTRadSlibRadiusSend(RADIUS_PACKET *packet, const RADIUS_PACKET *original, const char *secret)
{
    if (packet == NULL || secret == NULL) {
        return -1;
    }
    return rad_send(packet, original, secret) < 0 ? -1 : 0;
}

RADIUS_PACKET *KVTRadSlibRadiusRecv(int fd, int flags)
{
    return rad_recv(NULL, fd, flags);
}

int KVTRadSlibRadiusVerify(RADIUS_PACKET *answer, RADIUS_PACKET *request, const char *secret)
{
    if (answer == NULL || request == NULL || secret == NULL) {
        fr_strerror_printf("no packet or secret to verify");
        return -1;
    }
    return rad_verify(answer, request, secret) < 0 ? -1 : 0;
}

int KVTRadSlibRadiusDecode(RADIUS_PACKET *answer, RADIUS_PACKET *request, const char *secret)
{
    if (answer == NULL || request == NULL || secret == NULL) {
        return -1;
    }
    return rad_decode(answer, request, secret) < 0 ? -1 : 0;
}

int KVTRadSlibPacketSocket(const RADIUS_PACKET *packet)
{
    return packet->sockfd;
}

void KVTRadSlibPacketSetSocket(RADIUS_PACKET *packet, int fd)
{
    packet->sockfd = fd;
}

void KVTRadSlibPacketSetDestination(RADIUS_PACKET *packet, uint32_t ipaddr, uint16_t port)
{
    /* The whole address record is zeroed before the IPv4 fields are set, so nothing of an earlier
       address stays behind; prefix 32 marks a single host. */
    memset(&packet->dst_ipaddr, 0, sizeof packet->dst_ipaddr);
    packet->dst_ipaddr.af = AF_INET;
    packet->dst_ipaddr.ipaddr.ip4addr.s_addr = ipaddr;
    packet->dst_ipaddr.prefix = 32;
    packet->dst_port = port;
}

uint32_t KVTRadSlibPacketDestinationAddress(const RADIUS_PACKET *packet)
{
    /* An address that is not IPv4 reads as 0xFFFFFFFF, so callers can tell it apart from a real
       IPv4 value. */
    return packet->dst_ipaddr.af == AF_INET ? packet->dst_ipaddr.ipaddr.ip4addr.s_addr : 0xFFFFFFFFu;
}

uint16_t KVTRadSlibPacketDestinationPort(const RADIUS_PACKET *packet)
{
    return packet->dst_port;
}

uint32_t KVTRadSlibPacketSourceAddress(const RADIUS_PACKET *packet)
{
    return packet->src_ipaddr.af == AF_INET ? packet->src_ipaddr.ipaddr.ip4addr.s_addr : 0xFFFFFFFFu;
}

uint16_t KVTRadSlibPacketSourcePort(const RADIUS_PACKET *packet)
{
    return packet->src_port;
}

int KVTRadSlibPacketId(const RADIUS_PACKET *packet)
{
    return packet->id;
}

void KVTRadSlibPacketSetId(RADIUS_PACKET *packet, int id)
{
    packet->id = id;
}

unsigned KVTRadSlibPacketCode(const RADIUS_PACKET *packet)
{
    return packet->code;
}

void KVTRadSlibPacketSetCode(RADIUS_PACKET *packet, unsigned code)
{
    packet->code = code;
}

uint8_t *KVTRadSlibPacketVector(RADIUS_PACKET *packet)
{
    return packet->vector;
}

VALUE_PAIR **KVTRadSlibPacketPairs(RADIUS_PACKET *packet)
{
    /* Returns the address of the list head, so adding to or freeing through it changes the
       packet's own list. */
    return &packet->vps;
}

/* ---- value pairs ---- */

VALUE_PAIR *KVTRadSlibValuePairMake(const char *name, const char *value, int op)
{
    if (name == NULL) {
        fr_strerror_printf("no attribute name");
        return NULL;
    }
    /* Callers number the operators as the library's second version did. */
    const FR_TOKEN token = (FR_TOKEN)(op >= kOldOpIncrement ? op + 1 : op);
    return fr_pair_make(NULL, NULL, name, value, token);
}

void KVTRadSlibValuePairAdd(VALUE_PAIR **list, VALUE_PAIR *pair)
{
    if (list != NULL && pair != NULL) {
        fr_pair_add(list, pair);
    }
}

void KVTRadSlibValuePairFree(VALUE_PAIR **list)
{
    if (list != NULL) {
        fr_pair_list_free(list);
    }
}

VALUE_PAIR *KVTRadSlibValuePairFind(VALUE_PAIR *list, unsigned attr)
{
    /* Splits the packed number again: 589825 & 0xFFFF gives attribute 1 and 589825 >> 16 gives
       vendor 9. TAG_ANY lets a pair with any tag match. */
    return fr_pair_find_by_num(list, attr & 0xFFFFu, attr >> 16, TAG_ANY);
}

void KVTRadSlibValuePairDelete(VALUE_PAIR **list, unsigned attr)
{
    if (list != NULL) {
        fr_pair_delete_by_num(list, attr & 0xFFFFu, attr >> 16, TAG_ANY);
    }
}

VALUE_PAIR *KVTRadSlibValuePairFindStr(VALUE_PAIR *list, const char *name)
{
    const unsigned attr = KVTRadSlibDictAttrByName(name);
    /* An unknown name leaves the lookup's error text in place and answers null without searching
       the list. */
    return attr != 0 ? KVTRadSlibValuePairFind(list, attr) : NULL;
}

void KVTRadSlibValuePairDeleteStr(VALUE_PAIR **list, const char *name)
{
    const unsigned attr = KVTRadSlibDictAttrByName(name);
    if (attr != 0) {
        KVTRadSlibValuePairDelete(list, attr);
    }
}

/* ---- helpers ---- */

void KVTRadSlibMd5Calc(uint8_t *out, const uint8_t *in, size_t len)
{
    uint8_t digest[16];
    /* The digest goes to a local buffer first, so out may overlap in; only the 16 digest bytes are
       copied out afterwards. */
    fr_md5_calc(digest, in, len);
    memcpy(out, digest, sizeof digest);
}

const char *KVTRadSlibLogStrError(void)
{
    const char *text = fr_strerror();
    /* Turns a missing error into an empty text, so callers can print the result without a null
       test. */
    return text != NULL ? text : "";
}

/* Copies value (len bytes) into out as a terminated text. */
static int CopyNasMac(char *out, const uint8_t *value, size_t len)
{
    /* out holds 254 bytes, so at most 253 value bytes are kept and the terminator lands at
       out[253] at the latest. */
    if (len >= kNasMacSize) {
        len = kNasMacSize - 1;
    }
    memcpy(out, value, len);
    out[len] = '\0';
    return 0;
}

/* Walks the sub-attributes of one Vendor-Specific value (after its vendor
 * number). Returns 0 when a Called-Station-Id was copied, -1 otherwise. */
static int FindInVendor(char *out, uint32_t vendor, const uint8_t *p, size_t len)
{
    /* Each sub-attribute is a type byte, then a length byte counting both header bytes, then the
       value. Both header bytes must be present before they are read. */
    while (len >= 2) {
        const size_t sublen = p[1];
        if (sublen < 2 || sublen > len) {
            return -1;  /* malformed: stop rather than read past the attribute */
        }
        if ((uint32_t)(vendor * 65536u + p[0]) == kCalledStationId) {
            return CopyNasMac(out, p + 2, sublen - 2);
        }
        /* Advances by the whole sub-attribute, header included, to the next type byte. */
        p += sublen;
        len -= sublen;
    }
    return -1;
}

int KVTRadSlibRadiusFindNasMac(const RADIUS_PACKET *packet, char *out)
{
    /* Needs encoded bytes and at least the 20-byte header; a packet that was never encoded or
       received has no data. */
    if (packet == NULL || out == NULL || packet->data == NULL || packet->data_len < kHeaderLength) {
        return -1;
    }
    const uint8_t *p = packet->data + kHeaderLength;
    size_t len = packet->data_len - kHeaderLength;
    /* Attributes follow the header as type, length (which covers the two header bytes) and value.
       With data_len 20, len is 0, the loop never runs and the answer is -1 with out untouched. */
    while (len >= 2) {
        const size_t attrlen = p[1];
        /* A length below 2 would never advance the walk, and one above len would run past the
           data; either case ends the search. */
        if (attrlen < 2 || attrlen > len) {
            return -1;
        }
        if (p[0] == kVendorSpecific) {
            /* The vendor number sits in bytes 2 to 5, most significant first. A shorter attribute
               gets 0, which the next test skips. */
            const uint32_t vendor = attrlen >= 6 ? ((uint32_t)p[2] << 24 | (uint32_t)p[3] << 16 |
                                                    (uint32_t)p[4] << 8 | p[5])
                                                 : 0;
            /* Only long enough Vendor-Specific attributes of vendors with one-byte sub-attribute
               types are walked, starting after the six-byte prefix. A vendor attribute without a
               match lets the scan go on to the next attribute. */
            if (attrlen > kVendorShortest && vendor != 0 && vendor != kVendorUsr &&
                FindInVendor(out, vendor, p + 6, attrlen - 6) == 0) {
                return 0;
            }
        } else if (p[0] == kCalledStationId) {
            /* The first plain Called-Station-Id found is taken; its value is the attribute length
               minus the two header bytes. */
            return CopyNasMac(out, p + 2, attrlen - 2);
        }
        p += attrlen;
        len -= attrlen;
    }
    return -1;
}
