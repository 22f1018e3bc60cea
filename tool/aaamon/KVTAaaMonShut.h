/*
 * The watchdog's RADIUS test client: one Access-Request (User-Name,
 * User-Password, Calling-Station-Id) sent over UDP up to `retries` times,
 * waiting `timeout` seconds for an answer after each send. An answer counts
 * only when it comes from the server's address and port and its
 * authenticators verify with the shared secret. The RADIUS dictionary must
 * be loaded (KVTRadSlibDictInitial) before the first probe.
 */
#ifndef KVT_AAAMON_SHUT_H
#define KVT_AAAMON_SHUT_H

#include "KVTRadSlib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sends per probe (5) and seconds waited after each send (3.0). */
extern int retries;
extern float timeout;

/* Probes the server (port 0: the services entry "radius", else 1812).
 * Returns 1 when it answered Access-Accept; 0 for another answer code; -1
 * when no usable answer came or the probe could not be built or sent.
 * Nothing survives the call. */
int Shutchkauthmon(const char *radius_ip, int radius_port, const char *shared_secret, const char *username,
                   const char *userpasswd, const char *usercallingid);

/* Sends req and waits for its answer, which is left in *rep for the caller
 * to free, its attributes not decoded. Returns 1, 0 or -1 as Shutchkauthmon. */
int Shutsendpacket(RADIUS_PACKET *req, RADIUS_PACKET **rep, const char *secret);

/* Appends the pair name = value to *vp; logs and leaves the list as it was
 * when the pair cannot be made. */
void Shutaddattr(VALUE_PAIR **vp, const char *name, const char *value);

/* The UDP port (host order) of the service name in the services database.
 * Returns 0 when there is none. */
int Shutgetport(const char *name);

#ifdef __cplusplus
}
#endif

#endif
