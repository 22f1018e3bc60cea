// The watchdog's RADIUS test client (Shutchkauthmon) reading whatever a peer
// answers its Access-Request with, and the library's received-packet calls
// (KVTRadSlibRadiusRecv, KVTRadSlibRadiusFindNasMac) on the same datagram
// (not KVTRadSlibRadiusDecode: see its leak in KVTRadSlib.h). Checked: the probe answers -1, 0 or 1; an answer
// counts (0 or 1) only when its Response Authenticator was made with the
// secret, and 1 only for an Access-Accept.
//
// Input: the first byte holds the fixes the peer makes (radius_peer.h), the
// rest is the datagram.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "KVTAaaMonShut.h"
#include "KVTRadSlib.h"
#include "fuzz_check.h"
#include "fuzz_text.h"
#include "radius_peer.h"

namespace {

constexpr const char *kSecret = "s3cr'et word";
constexpr size_t kNasMacSize = 254;

// A sender and a receiver on 127.0.0.1 for the received-packet calls.
struct LoopbackPair {
  LoopbackPair() {
    int port = 0;
    receiver = kvt::fuzz::bind_loopback(&port);
    sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sender < 0) abort();
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
  }
  ~LoopbackPair() {
    close(receiver);
    close(sender);
  }
  int receiver = -1;
  int sender = -1;
  sockaddr_in address{};
};

void received_packet_calls(const std::string &datagram) {
  static LoopbackPair pair;
  if (datagram.empty()) return;  // an empty datagram would leave nothing to receive
  if (sendto(pair.sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&pair.address),
             sizeof pair.address) < 0)
    return;
  RADIUS_PACKET *packet = KVTRadSlibRadiusRecv(pair.receiver, 0);
  if (!packet) return;
  std::unique_ptr<char[]> out(new char[kNasMacSize]);
  KVTRadSlibRadiusFindNasMac(packet, out.get());
  KVTRadSlibRadiusFree(&packet);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *dir = getenv("KVT_RADIUS_DICT_DIR");
  if (KVTRadSlibDictInitial(dir && *dir ? dir : "/usr/share/freeradius", "dictionary") != 0) {
    fprintf(stderr, "no RADIUS dictionary: %s\n", KVTRadSlibLogStrError());
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static kvt::fuzz::RadiusPeer peer(kSecret);
  if (size == 0) return 0;
  unsigned fixes = data[0];
  std::string datagram(reinterpret_cast<const char *>(data) + 1, size - 1);
  peer.answer_with(datagram, fixes);
  retries = 1;
  timeout = 2.0f;
  unsigned long served = peer.served();
  int answered = Shutchkauthmon("127.0.0.1", peer.port(), kSecret, "probe-user", "probe-password", "000000000000");
  peer.wait_served(served + 1);  // one send, one answer
  std::string what = "answer " + kvt::fuzz::printable(datagram) + " with fixes " + std::to_string(fixes);
  if (getenv("KVT_FUZZ_VERBOSE")) fprintf(stderr, "%s: probe answered %d\n", what.c_str(), answered);
  KVT_FUZZ_CHECK(answered >= -1 && answered <= 1, what + " gave " + std::to_string(answered));
  KVT_FUZZ_CHECK(answered < 0 || (fixes & kvt::fuzz::kSign), what + " counted without being signed");
  KVT_FUZZ_CHECK(answered < 1 || datagram[0] == 2, what + " counted as an accept");
  received_packet_calls(datagram);
  return 0;
}
