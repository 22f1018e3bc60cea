// The stand-in server's dictionary: the standard attributes a NAS sends and
// the server's internal ones the modules use.
#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "aaad_pairs.h"

namespace {

// Names are looked up as views, so a lookup takes no memory.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

std::string lower(const char *text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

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

}  // namespace

extern "C" {

const DICT_ATTR *KVTRadSlibDictAttrByName(const char *name) {
  if (!name) return nullptr;
  // Every expansion and every pair looks names up: by a table of lower-case
  // names, built once.
  static const auto *by_name = [] {
    auto *table = new std::unordered_map<std::string, const DICT_ATTR *, NameHash, std::equal_to<>>;
    for (const auto &a : kDictionary) table->emplace(lower(a.name), &a);
    return table;
  }();
  char key[64];
  size_t n = 0;
  for (; name[n] && n < sizeof key; ++n) key[n] = static_cast<char>(tolower(static_cast<unsigned char>(name[n])));
  if (name[n]) return nullptr;  // longer than any name here
  auto it = by_name->find(std::string_view(key, n));
  return it == by_name->end() ? nullptr : it->second;
}

const DICT_ATTR *KVTRadSlibDictAttrByValue(int attr) {
  for (const auto &a : kDictionary)
    if (a.attr == attr) return &a;
  return nullptr;
}

}  // extern "C"
