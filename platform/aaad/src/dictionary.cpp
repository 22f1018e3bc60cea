// The stand-in server's dictionary: the standard attributes a NAS sends and
// the server's internal ones the modules use.
#include <cstdint>
#include <cstring>

#include "aaad_pairs.h"

namespace {

const DICT_ATTR kDictionary[] = {
    {"User-Name", PW_USER_NAME, PW_TYPE_STRING},
    {"User-Password", PW_USER_PASSWORD, PW_TYPE_STRING},
    {"CHAP-Password", PW_CHAP_PASSWORD, PW_TYPE_OCTETS},
    {"NAS-IP-Address", PW_NAS_IP_ADDRESS, PW_TYPE_IPADDR},
    {"NAS-Port", PW_NAS_PORT, PW_TYPE_INTEGER},
    {"Service-Type", 6, PW_TYPE_INTEGER},
    {"Framed-Protocol", 7, PW_TYPE_INTEGER},
    {"Framed-IP-Address", PW_FRAMED_IP_ADDRESS, PW_TYPE_IPADDR},
    {"Framed-IP-Netmask", 9, PW_TYPE_IPADDR},
    {"Filter-Id", 11, PW_TYPE_STRING},
    {"Reply-Message", PW_REPLY_MESSAGE, PW_TYPE_STRING},
    {"Callback-Number", 19, PW_TYPE_STRING},
    {"State", PW_STATE, PW_TYPE_OCTETS},
    {"Class", PW_CLASS, PW_TYPE_OCTETS},
    {"Session-Timeout", 27, PW_TYPE_INTEGER},
    {"Idle-Timeout", 28, PW_TYPE_INTEGER},
    {"Called-Station-Id", 30, PW_TYPE_STRING},
    {"Calling-Station-Id", PW_CALLING_STATION_ID, PW_TYPE_STRING},
    {"NAS-Identifier", PW_NAS_IDENTIFIER, PW_TYPE_STRING},
    {"Proxy-State", 33, PW_TYPE_OCTETS},
    {"Acct-Status-Type", 40, PW_TYPE_INTEGER},
    {"Acct-Session-Id", 44, PW_TYPE_STRING},
    {"NAS-Port-Type", 61, PW_TYPE_INTEGER},
    {"Tunnel-Type", 64, PW_TYPE_INTEGER},
    {"Tunnel-Medium-Type", 65, PW_TYPE_INTEGER},
    {"Connect-Info", PW_CONNECT_INFO, PW_TYPE_STRING},
    {"EAP-Message", 79, PW_TYPE_OCTETS},
    {"Message-Authenticator", 80, PW_TYPE_OCTETS},
    {"Tunnel-Private-Group-Id", 81, PW_TYPE_STRING},
    {"Framed-Pool", 88, PW_TYPE_STRING},
    {"NAS-IPv6-Address", 95, PW_TYPE_IPV6ADDR},
    {"Auth-Type", PW_AUTH_TYPE, PW_TYPE_STRING},
    {"Stripped-User-Name", PW_STRIPPED_USER_NAME, PW_TYPE_STRING},
    {"Realm", PW_REALM, PW_TYPE_STRING},
    {"Client-IP-Address", PW_CLIENT_IP_ADDRESS, PW_TYPE_IPADDR},
    {"SQL-User-Name", PW_SQL_USER_NAME, PW_TYPE_STRING},
    {"Cleartext-Password", PW_CLEARTEXT_PASSWORD, PW_TYPE_STRING},
};

// Names are ASCII and compared without case: lowered byte by byte, which
// no locale changes.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr size_t kLongestName = 63;

// The dictionary by lower-case name, in a table of open addresses built
// once: a lookup lowers and hashes the name in one pass and compares the
// few entries on its way.
class ByName {
 public:
  ByName() {
    for (const DICT_ATTR &a : kDictionary) {
      Key key(a.name);
      size_t at = key.hash % kSlots;
      while (slots_[at].attr) at = (at + 1) % kSlots;
      slots_[at] = Slot{&a, key};
    }
  }
  const DICT_ATTR *find(const char *name) const {
    Key key(name);
    if (!key.valid) return nullptr;
    for (size_t at = key.hash % kSlots; slots_[at].attr; at = (at + 1) % kSlots)
      if (slots_[at].key.same(key)) return slots_[at].attr;
    return nullptr;
  }

 private:
  struct Key {
    Key() = default;
    explicit Key(const char *name) {
      uint32_t h = 2166136261u;  // FNV-1a
      for (; name[length]; ++length) {
        if (length == kLongestName) return;  // longer than any name here
        text[length] = lower_ascii(name[length]);
        h = (h ^ static_cast<unsigned char>(text[length])) * 16777619u;
      }
      hash = h;
      valid = true;
    }
    bool same(const Key &other) const {
      return hash == other.hash && length == other.length && memcmp(text, other.text, length) == 0;
    }
    char text[kLongestName];  // the first length bytes are the name, lowered
    size_t length = 0;
    uint32_t hash = 0;
    bool valid = false;
  };
  struct Slot {
    const DICT_ATTR *attr = nullptr;
    Key key;
  };
  static constexpr size_t kSlots = 128;  // more than twice the dictionary
  Slot slots_[kSlots];
};

}  // namespace

extern "C" {

const DICT_ATTR *KVTRadSlibDictAttrByName(const char *name) {
  if (!name) return nullptr;
  static const ByName by_name;
  return by_name.find(name);
}

const DICT_ATTR *KVTRadSlibDictAttrByValue(int attr) {
  for (const auto &a : kDictionary)
    if (a.attr == attr) return &a;
  return nullptr;
}

}  // extern "C"
