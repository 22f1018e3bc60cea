// Requests built by the stand-in host and by the tests.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "aaad_host.h"
#include "errors.h"

namespace {

RADIUS_PACKET *new_packet(unsigned int code) {
  // calloc leaves the pair list null and every other field zero.
  auto *p = static_cast<RADIUS_PACKET *>(calloc(1, sizeof(RADIUS_PACKET)));
  if (p) {
    p->code = code;
    p->sockfd = 0;
  }
  return p;
}

// Null is ignored; the pairs are freed before the packet that holds their head.
void free_packet(RADIUS_PACKET *p) {
  if (!p) return;
  KVTRadSlibValuePairListFree(&p->vps);
  free(p);
}

// IPv4 is tried first, then IPv6; af and the address are set only on success.
bool parse_address(const char *text, fr_ipaddr_t &out) {
  if (inet_pton(AF_INET, text, &out.ipaddr.ip4addr) == 1) {
    out.af = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, text, &out.ipaddr.ip6addr) == 1) {
    out.af = AF_INET6;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

// The request packet is an Access-Request, the reply has code 0 until a stage or the password
// check decides it, and the source and client address default to 127.0.0.1.
REQUEST *aaad_request_new(void) {
  auto *r = static_cast<REQUEST *>(calloc(1, sizeof(REQUEST)));
  if (!r) return nullptr;
  r->packet = new_packet(PW_AUTHENTICATION_REQUEST);
  r->reply = new_packet(0);
  r->client = static_cast<RADCLIENT *>(calloc(1, sizeof(RADCLIENT)));
  // Any failed allocation frees the partial request; aaad_request_free copes with null members
  // since free_packet and free accept null.
  if (!r->packet || !r->reply || !r->client) {
    aaad_request_free(r);
    return nullptr;
  }
  r->timestamp = time(nullptr);
  r->packet->timestamp = r->timestamp;
  parse_address("127.0.0.1", r->packet->src_ipaddr);
  r->client->ipaddr = r->packet->src_ipaddr;
  r->user_type = USER_TYPE_NONE;
  return r;
}

// The list owns the new pair; -1 when KVTRadSlibValuePairMake refuses it, its error left set.
int aaad_request_add(REQUEST *request, int list, const char *name, const char *value) {
  VALUE_PAIR *vp = KVTRadSlibValuePairMake(name, value, T_OP_EQ);
  if (!vp) return -1;
  switch (list) {
    case AAAD_LIST_REPLY: KVTRadSlibValuePairAdd(&request->reply->vps, vp); break;
    case AAAD_LIST_CONTROL: KVTRadSlibValuePairAdd(&request->config_items, vp); break;
    default:
      // Any list value other than reply or control means the request packet.
      KVTRadSlibValuePairAdd(&request->packet->vps, vp);
      // username and password point into the packet list at the first User-Name and the first
      // User-Password or CHAP-Password; later ones do not replace them.
      if (vp->attribute == PW_USER_NAME && !request->username) request->username = vp;
      if ((vp->attribute == PW_USER_PASSWORD || vp->attribute == PW_CHAP_PASSWORD) && !request->password)
        request->password = vp;
      break;
  }
  return 0;
}

// The packet source and the client address always change together; a null or unparsable address
// leaves both unchanged and returns -1.
int aaad_request_set_source(REQUEST *request, const char *address) {
  fr_ipaddr_t a{};
  if (!address || !parse_address(address, a)) {
    aaad::set_error("Invalid address \"" + std::string(address ? address : "") + "\"");
    return -1;
  }
  request->packet->src_ipaddr = a;
  request->client->ipaddr = a;
  return 0;
}

// Returns the text of the first matching pair, valid only while that pair stays in its list; null
// when none matches.
const char *aaad_request_value(const REQUEST *request, int list, int attr) {
  const VALUE_PAIR *head = list == AAAD_LIST_REPLY     ? request->reply->vps
                           : list == AAAD_LIST_CONTROL ? request->config_items
                                                       : request->packet->vps;
  const VALUE_PAIR *vp = KVTRadSlibValuePairFind(const_cast<VALUE_PAIR *>(head), attr);
  return vp ? vp->vp_strvalue : nullptr;
}

// Frees both packets with their pairs, the control list and the client; null is ignored.
void aaad_request_free(REQUEST *request) {
  if (!request) return;
  free_packet(request->packet);
  free_packet(request->reply);
  KVTRadSlibValuePairListFree(&request->config_items);
  free(request->client);
  free(request);
}

}  // extern "C"
