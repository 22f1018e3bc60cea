/*
 * KVTRadSlib: the RADIUS client library calls of the watchdog's test client,
 * over the FreeRADIUS client library (libfreeradius-radius). That library's
 * headers cannot be included from C++, so KVTRadSlib.c is the only unit that
 * includes them; everything else sees packets and pairs as opaque records
 * and reaches the few packet fields it needs through the accessors below.
 */
#ifndef KVT_RAD_SLIB_H
#define KVT_RAD_SLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct radius_packet RADIUS_PACKET;
typedef struct value_pair VALUE_PAIR;

/* Operator "=" as callers number it (the numbering of the library's second
 * major version, which later versions shifted by one). */
enum { KVT_RAD_T_OP_EQ = 11 };

/* RADIUS packet codes the client looks at. */
enum {
    KVT_RAD_CODE_ACCESS_REQUEST = 1,
    KVT_RAD_CODE_ACCESS_ACCEPT = 2,
    KVT_RAD_CODE_ACCESS_REJECT = 3,
    KVT_RAD_CODE_ACCESS_CHALLENGE = 11
};

/* ---- dictionary ---- */

/* Loads the dictionary file fn from directory dir (its $INCLUDEs too).
 * Returns 0; negative when it cannot be read, the reason in KVTRadSlibLogStrError(). */
int KVTRadSlibDictInitial(const char *dir, const char *fn);

/* ---- packets ---- */

/* A new empty packet; with new_vector a random 16-byte authenticator.
 * Returns null when memory runs out. */
RADIUS_PACKET *KVTRadSlibRadiusAlloc(int new_vector);

/* Frees the packet, its pairs and its encoded bytes, and clears *packet.
 * Does nothing for a null pointer or packet. */
void KVTRadSlibRadiusFree(RADIUS_PACKET **packet);

/* Encodes the packet on the first call (hiding User-Password with secret and
 * the authenticator; original is the request being answered, or null) and
 * sends the encoded bytes from its socket to its destination. Returns 0; -1
 * when encoding or sending fails, the reason in KVTRadSlibLogStrError(). */
int KVTRadSlibRadiusSend(RADIUS_PACKET *packet, const RADIUS_PACKET *original, const char *secret);

/* Receives one datagram from fd and checks that it is a well-formed RADIUS
 * packet. Returns the new packet with its source set; null when nothing valid came. */
RADIUS_PACKET *KVTRadSlibRadiusRecv(int fd, int flags);

/* Checks the answer's Response Authenticator (and Message-Authenticator when
 * it has one) against the request and secret. Returns 0; negative when wrong. */
int KVTRadSlibRadiusVerify(RADIUS_PACKET *answer, RADIUS_PACKET *request, const char *secret);

/* Decodes the answer's attributes into its pair list. Returns 0; negative
 * when it cannot be decoded (the list then holds what was decoded before).
 * The library (3.2) leaks two digest contexts for each attribute encrypted
 * as a Tunnel-Password that does not decrypt: decode only answers whose
 * attributes are read. */
int KVTRadSlibRadiusDecode(RADIUS_PACKET *answer, RADIUS_PACKET *request, const char *secret);

/* Packet fields. Addresses are IPv4 in network byte order, ports in host order. */
int KVTRadSlibPacketSocket(const RADIUS_PACKET *packet);
void KVTRadSlibPacketSetSocket(RADIUS_PACKET *packet, int fd);
void KVTRadSlibPacketSetDestination(RADIUS_PACKET *packet, uint32_t ipaddr, uint16_t port);
uint32_t KVTRadSlibPacketDestinationAddress(const RADIUS_PACKET *packet);
uint16_t KVTRadSlibPacketDestinationPort(const RADIUS_PACKET *packet);
/* The source address, 0xFFFFFFFF when the packet did not come over IPv4. */
uint32_t KVTRadSlibPacketSourceAddress(const RADIUS_PACKET *packet);
uint16_t KVTRadSlibPacketSourcePort(const RADIUS_PACKET *packet);
int KVTRadSlibPacketId(const RADIUS_PACKET *packet);
void KVTRadSlibPacketSetId(RADIUS_PACKET *packet, int id);
unsigned KVTRadSlibPacketCode(const RADIUS_PACKET *packet);
void KVTRadSlibPacketSetCode(RADIUS_PACKET *packet, unsigned code);
/* The 16-byte authenticator, read and written in place. */
uint8_t *KVTRadSlibPacketVector(RADIUS_PACKET *packet);
/* The address of the packet's pair list. */
VALUE_PAIR **KVTRadSlibPacketPairs(RADIUS_PACKET *packet);

/* ---- value pairs ---- */

/* A new pair of the dictionary attribute name holding value (parsed by the
 * attribute's type), with operator op (KVT_RAD_T_OP_EQ). Returns null for an
 * unknown name or a value the type refuses, the reason in KVTRadSlibLogStrError(). */
VALUE_PAIR *KVTRadSlibValuePairMake(const char *name, const char *value, int op);

/* Appends pair at the end of *list. Does nothing for a null list or pair. */
void KVTRadSlibValuePairAdd(VALUE_PAIR **list, VALUE_PAIR *pair);

/* Frees every pair of *list and empties it. */
void KVTRadSlibValuePairFree(VALUE_PAIR **list);

/* The first pair of list with the attribute number (vendor * 65536 + type
 * for a vendor's attribute). Returns null when there is none. */
VALUE_PAIR *KVTRadSlibValuePairFind(VALUE_PAIR *list, unsigned attr);

/* Removes and frees every pair of *list with the attribute number. */
void KVTRadSlibValuePairDelete(VALUE_PAIR **list, unsigned attr);

/* The attribute number (vendor * 65536 + type) of a dictionary name.
 * Returns 0 for a name the dictionary does not hold, the reason set as for
 * KVTRadSlibLogStrError(). */
unsigned KVTRadSlibDictAttrByName(const char *name);

/* The first pair of list of the dictionary attribute name. Returns null; for
 * a name not in the dictionary the error text is "Can't find attribute <name>\n". */
VALUE_PAIR *KVTRadSlibValuePairFindStr(VALUE_PAIR *list, const char *name);

/* Removes and frees every pair of *list of the dictionary attribute name. A
 * name not in the dictionary sets the same error text and leaves the list. */
void KVTRadSlibValuePairDeleteStr(VALUE_PAIR **list, const char *name);

/* ---- helpers ---- */

/* The MD5 digest of the len bytes at in, into out (16 bytes); out may be in. */
void KVTRadSlibMd5Calc(uint8_t *out, const uint8_t *in, size_t len);

/* Text of the library's last error ("" when there is none). */
const char *KVTRadSlibLogStrError(void);

/* Copies the value of the first Called-Station-Id (attribute 30, also as a
 * vendor's sub-attribute numbered 30) in the packet's encoded bytes into out
 * (254 bytes), terminated. Returns 0; -1 when there is none (out unchanged). */
int KVTRadSlibRadiusFindNasMac(const RADIUS_PACKET *packet, char *out);

#ifdef __cplusplus
}
#endif

#endif
