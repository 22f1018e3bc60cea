/*
 * Addresses and sockets: IPv4 addresses (32 bits in network byte order) to
 * and from dotted text and host names, 64-bit interface identifiers, IPv6
 * address operations on 16-byte addresses, and IPv4 TCP and UDP sockets with
 * the library's log lines. Tests of the IPv4 and IPv6 kinds answer 0 for yes
 * and -1 for no.
 */
#ifndef KVT_BASE_IP_ADDR_H
#define KVT_BASE_IP_ADDR_H

#include <netinet/in.h>
#include <stdint.h>

#include "KVTBaseExport.h"

KVT_BASE_BEGIN_DECLS

/* Non-zero: KVTBaseIpAddrHostname tries a reverse lookup. Initially 0. */
KVT_BASE_API extern int KVTBaseIpAddrLookUpDNS;

/* ---- IPv4 addresses and host names ---- */

/* Writes the dotted quad of ipaddr's four bytes in memory order into out (16
 * bytes or more). Returns out. */
KVT_BASE_API char *KVTBaseIpAddrNtoA(char *out, uint32_t ipaddr) KVT_BASE_NOEXCEPT;

/* Writes the host name of ipaddr into out (size bytes) when reverse lookups
 * are on and the name is shorter than size, else the dotted quad (cut to
 * size). Returns out; nothing is written for size < 1. */
KVT_BASE_API char *KVTBaseIpAddrHostname(char *out, int size, uint32_t ipaddr) KVT_BASE_NOEXCEPT;

/* The address of a text that inet_aton accepts (dotted, short, octal or
 * hexadecimal forms). Returns 0xFFFFFFFF (-1) when it refuses the text. */
KVT_BASE_API uint32_t KVTBaseIpAddrAddress(const char *text) KVT_BASE_NOEXCEPT;

/* The address of a dotted text, else of a host name's first IPv4 address.
 * Returns 0xFFFFFFFF (-1) when it cannot be resolved; so is 255.255.255.255. */
KVT_BASE_API uint32_t KVTBaseIpAddrGetAddr(const char *text) KVT_BASE_NOEXCEPT;

/* 0 when text is a dotted quad of digits and three dots that inet_aton
 * accepts; -1 otherwise (also for empty or null). */
KVT_BASE_API int KVTBaseIpAddrIsIPv4(const char *text) KVT_BASE_NOEXCEPT;

/* ---- 64-bit interface identifiers ---- */

/* Writes the 8 bytes of ifid as "%x:%x:%x:%x" of four big-endian 16-bit
 * groups into out (size bytes, cut to fit). Returns out. */
KVT_BASE_API char *KVTBaseIpAddrIfIDNtoA(char *out, int size, const uint8_t *ifid) KVT_BASE_NOEXCEPT;

/* Reads four ':'-separated groups of 1-4 hexadecimal digits into the 8 bytes
 * of out. Returns out; null when the text is no interface id (bytes stored
 * before the fault stay). */
KVT_BASE_API uint8_t *KVTBaseIpAddrIfIDAtoN(const char *text, uint8_t *out) KVT_BASE_NOEXCEPT;

/* ---- IPv6 addresses; the word operations use the machine's byte order ---- */

/* Writes the standard text form of addr into out (size bytes). Returns out;
 * null when out is too small. */
KVT_BASE_API char *KVTBaseIpAddrV6NtoA(char *out, int size, const struct in6_addr *addr) KVT_BASE_NOEXCEPT;
/* Reads an IPv6 address in standard form into out. Returns 0; -1 when the
 * text is none (out unchanged). */
KVT_BASE_API int KVTBaseIpAddrV6Addr(const char *text, struct in6_addr *out) KVT_BASE_NOEXCEPT;
/* out = addr AND mask, byte by byte; out may be one of the inputs. */
KVT_BASE_API void KVTBaseIpAddrV6Mask(struct in6_addr *out, const struct in6_addr *addr,
                                      const struct in6_addr *mask) KVT_BASE_NOEXCEPT;
/* Copies the 16 bytes of src to dst. */
KVT_BASE_API void KVTBaseIpAddrV6CopyAddr(struct in6_addr *dst, const struct in6_addr *src) KVT_BASE_NOEXCEPT;
/* 0 when equal; else -1 or 1 as a's first differing 32-bit word (unsigned,
 * machine order) is smaller or larger than b's. */
KVT_BASE_API int KVTBaseIpAddrV6CompairAddr(const struct in6_addr *a, const struct in6_addr *b) KVT_BASE_NOEXCEPT;
/* 0 when a equals b, else -1. */
KVT_BASE_API int KVTBaseIpAddrV6IsSameAddr(const struct in6_addr *a, const struct in6_addr *b) KVT_BASE_NOEXCEPT;
/* 0 when addr is :: (all zero), else -1. */
KVT_BASE_API int KVTBaseIpAddrV6IsAddrANY(const struct in6_addr *addr) KVT_BASE_NOEXCEPT;
/* Sets addr to ::. */
KVT_BASE_API void KVTBaseIpAddrV6SetAddrANY(struct in6_addr *addr) KVT_BASE_NOEXCEPT;
/* 0 when every byte of addr is 0xFF, else -1. */
KVT_BASE_API int KVTBaseIpAddrV6IsAddrNONE(const struct in6_addr *addr) KVT_BASE_NOEXCEPT;
/* Sets every byte of addr to 0xFF. */
KVT_BASE_API void KVTBaseIpAddrV6SetAddrNONE(struct in6_addr *addr) KVT_BASE_NOEXCEPT;
/* 0 when addr is ::1, else -1. */
KVT_BASE_API int KVTBaseIpAddrV6IsAddrLOOPBACK(const struct in6_addr *addr) KVT_BASE_NOEXCEPT;
/* Sets addr to ::1. */
KVT_BASE_API void KVTBaseIpAddrV6SetAddrLOOPBACK(struct in6_addr *addr) KVT_BASE_NOEXCEPT;
/* Sets bit number bit (0-31) in each of the four 32-bit words of addr; another
 * bit number leaves addr unchanged. */
KVT_BASE_API void KVTBaseIpAddrV6ShiftAddr(struct in6_addr *addr, int bit) KVT_BASE_NOEXCEPT;
/* Inverts every bit of addr. */
KVT_BASE_API void KVTBaseIpAddrV6UnShiftAddr(struct in6_addr *addr) KVT_BASE_NOEXCEPT;

/* ---- IPv4 sockets; ports are host-order numbers, their low 16 bits used.
 * Every failure is logged, and the socket made is closed. ---- */

/* Closes fd; a failure is logged. */
KVT_BASE_API void KVTBaseIpAddrSocketClose(int fd) KVT_BASE_NOEXCEPT;

/* Connects a TCP socket to the dotted address and port, blocking. Returns the
 * descriptor; -1 when the socket cannot be made or the connect fails. */
KVT_BASE_API int KVTBaseIpAddrTcpConnect(const char *address, int port) KVT_BASE_NOEXCEPT;

/* Listens on TCP port *port (the system's choice for 0 or a null port) of
 * every local address, with backlog. Returns the descriptor and writes the
 * bound port through port; -1 on failure (*port unchanged). */
KVT_BASE_API int KVTBaseIpAddrTcpListen(int *port, int backlog) KVT_BASE_NOEXCEPT;

/* An unbound UDP socket. Returns its descriptor; -1 on failure. */
KVT_BASE_API int KVTBaseIpAddrUdpGetSocket(void) KVT_BASE_NOEXCEPT;

/* A UDP socket with address reuse and low-delay service bound to *port (0
 * for a null port) of every local address. Returns its descriptor; -1 on
 * failure. *port is not changed. */
KVT_BASE_API int KVTBaseIpAddrUdpListen(int *port) KVT_BASE_NOEXCEPT;

KVT_BASE_END_DECLS

#endif
