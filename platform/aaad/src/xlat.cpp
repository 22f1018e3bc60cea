// Expansion of "%{...}" texts against a request, and the table of
// expansions that modules register.
#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aaad_host.h"
#include "c_api.h"

namespace {

struct Registered {
  std::string name;
  RAD_XLAT_FUNC func;
  void *instance;
};

std::vector<Registered> g_registered;

constexpr int kMaxDepth = 32;

std::string address_text(const fr_ipaddr_t &a) {
  char buf[INET6_ADDRSTRLEN] = "";
  if (a.af == AF_INET6) {
    inet_ntop(AF_INET6, &a.ipaddr.ip6addr, buf, sizeof buf);
  } else if (a.af == AF_INET) {
    // Dotted decimal, as inet_ntop writes it, without its printf.
    const auto *bytes = reinterpret_cast<const unsigned char *>(&a.ipaddr.ip4addr);
    char *p = buf;
    for (int i = 0; i < 4; ++i) {
      if (i) *p++ = '.';
      p = std::to_chars(p, buf + sizeof buf, bytes[i]).ptr;
    }
    *p = '\0';
  }
  return buf;
}

// Local time of when. glibc's localtime_r reads the zone's rule text again
// on every call for times past the zone's last change, so the last second
// asked for is kept (a second has one local time while the zone stays).
struct tm local_time(time_t when) {
  thread_local time_t kept_when = 0;
  thread_local struct tm kept {};
  thread_local bool kept_set = false;
  if (!kept_set || kept_when != when) {
    kept_set = false;
    if (!localtime_r(&when, &kept)) kept = tm{};
    kept_when = when;
    kept_set = true;
  }
  return kept;
}

std::string time_text(const REQUEST *request, const char *format) {
  time_t when = request && request->timestamp ? request->timestamp : time(nullptr);
  struct tm tm = local_time(when);
  char buf[64];
  strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Position just after the "}" closing the "%{" whose content starts at from,
// or npos.
size_t closing_brace(std::string_view s, size_t from) {
  int depth = 1;
  // From one "}" to the next, counting the "%{" opened before each.
  for (size_t i = from; i < s.size();) {
    size_t close = s.find('}', i);
    size_t stop = close == std::string_view::npos ? s.size() : close;
    for (size_t open = s.find("%{", i); open < stop; open = s.find("%{", open + 2)) ++depth;
    if (close == std::string_view::npos) break;
    if (--depth == 0) return close + 1;
    i = close + 1;
  }
  return std::string_view::npos;
}

class Expander {
 public:
  Expander(REQUEST *request, RADIUS_ESCAPE_STRING escape, size_t limit)
      : request_(request), escape_(escape), limit_(limit) {}

  // Appends the expansion of fmt to out; false on a malformed text, an
  // unknown expansion or a result longer than the limit.
  bool expand(std::string_view fmt, std::string &out, int depth) {
    if (depth > kMaxDepth) return false;
    for (size_t i = 0; i < fmt.size(); ++i) {
      char c = fmt[i];
      if (c != '%') {
        // The text up to the next "%" goes as it is.
        size_t next = fmt.find('%', i);
        if (next == std::string_view::npos) next = fmt.size();
        out.append(fmt.data() + i, next - i);
        i = next - 1;
      } else if (i + 1 == fmt.size()) {
        out += c;
      } else if (fmt[i + 1] == '{') {
        size_t end = closing_brace(fmt, i + 2);
        if (end == std::string_view::npos) {
          KVTRadMlibLogLevelLogPrint(L_ERR, "xlat: missing \"}\" in \"%.*s\"", static_cast<int>(fmt.size()),
                                     fmt.data());
          return false;
        }
        if (!brace(fmt.substr(i + 2, end - i - 3), out, depth + 1)) return false;
        i = end - 1;
      } else {
        letter(fmt[++i], out);
      }
      if (out.size() >= limit_) return false;
    }
    return true;
  }

 private:
  void letter(char c, std::string &out) {
    switch (c) {
      case '%': out += '%'; break;
      case 'O': out += time_text(request_, "%Y%m%d%H%M%S"); break;
      case 'D': out += time_text(request_, "%Y%m%d"); break;
      case 'S': out += time_text(request_, "%Y-%m-%d %H:%M:%S"); break;
      case 'T': out += time_text(request_, "%Y-%m-%d-%H.%M.%S.000000"); break;
      case 'u': append_value(attribute(AAAD_LIST_REQUEST, "User-Name"), out); break;
      default:
        out += '%';
        out += c;
        break;
    }
  }

  VALUE_PAIR *list_of(int list) const {
    if (!request_) return nullptr;
    switch (list) {
      case AAAD_LIST_REPLY: return request_->reply ? request_->reply->vps : nullptr;
      case AAAD_LIST_CONTROL: return request_->config_items;
      default: return request_->packet ? request_->packet->vps : nullptr;
    }
  }

  // The value of the named attribute (the empty text when the request has
  // none), or nullopt for a name the dictionary does not know. A view into
  // the request's pair, or into address_ for the client's address.
  std::optional<std::string_view> attribute(int list, std::string_view name) {
    if (list == AAAD_LIST_REQUEST && request_ && request_->packet &&
        (name == "Client-IP-Address" || name == "Packet-Src-IP-Address")) {
      address_ = address_text(request_->packet->src_ipaddr);
      return std::string_view(address_);
    }
    char key[64];
    if (name.size() >= sizeof key) return std::nullopt;
    name.copy(key, name.size());
    key[name.size()] = '\0';
    const DICT_ATTR *da = KVTRadSlibDictAttrByName(key);
    if (!da) return std::nullopt;
    const VALUE_PAIR *vp = KVTRadSlibValuePairFind(list_of(list), da->attr);
    return vp ? std::string_view(vp->vp_strvalue) : std::string_view();
  }

  void append_value(std::optional<std::string_view> value, std::string &out) {
    if (!value || value->empty()) return;
    if (!escape_) {
      out += *value;
      return;
    }
    // The views attribute() gives end at a NUL, as the escape function
    // wants; most escaped values fit the stack.
    char small[1024];
    std::string large;
    size_t size = value->size() * 4 + 4;
    char *buf = small;
    if (size > sizeof small) {
      large.resize(size);
      buf = large.data();
    }
    size_t n = escape_(buf, size, value->data());
    out.append(buf, n);
  }

  static int list_named(std::string_view word) {
    if (word == "request") return AAAD_LIST_REQUEST;
    if (word == "reply") return AAAD_LIST_REPLY;
    if (word == "control" || word == "config") return AAAD_LIST_CONTROL;
    return -1;
  }

  // The content of one "%{...}".
  bool brace(std::string_view content, std::string &out, int depth) {
    std::string value;
    std::string_view rest;
    if (content.substr(0, 2) == "%{") {
      size_t end = closing_brace(content, 2);
      if (end == std::string_view::npos || !expand(content.substr(0, end), value, depth)) return false;
      rest = content.substr(end);
    } else {
      size_t colon = content.find(':');
      std::string_view head = content.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : content.substr(colon);
      int list = AAAD_LIST_REQUEST;
      if (!rest.empty() && rest.substr(0, 2) != ":-" && (list = list_named(head)) >= 0) {
        // "%{list:Attr}" or "%{list:Attr:-alt}"
        std::string_view qualified = rest.substr(1);
        size_t alt = qualified.find(":-");
        head = qualified.substr(0, alt);
        rest = alt == std::string_view::npos ? std::string_view() : qualified.substr(alt);
      } else if (!rest.empty() && rest.substr(0, 2) != ":-") {
        return call_registered(head, rest.substr(1), out);
      } else {
        list = AAAD_LIST_REQUEST;
      }
      auto v = attribute(list, head);
      if (!v) {
        KVTRadMlibLogLevelLogPrint(L_ERR, "xlat: unknown attribute \"%.*s\"", static_cast<int>(head.size()),
                                   head.data());
        return false;
      }
      append_value(v, value);
    }
    if (rest.empty()) {
      out += value;
      return true;
    }
    if (rest.substr(0, 2) != ":-") return false;
    if (!value.empty()) {
      out += value;
      return true;
    }
    return expand(rest.substr(2), out, depth);
  }

  bool call_registered(std::string_view name, std::string_view fmt, std::string &out) {
    for (const auto &r : g_registered) {
      if (r.name != name) continue;
      std::string arg(fmt);
      size_t room = limit_ > out.size() ? limit_ - out.size() : 0;
      std::string buf(room + 1, '\0');
      size_t n = r.func(r.instance, request_, arg.data(), buf.data(), room, escape_);
      out.append(buf.data(), strnlen(buf.data(), n));
      return true;
    }
    KVTRadMlibLogLevelLogPrint(L_ERR, "xlat: unknown expansion \"%.*s\"", static_cast<int>(name.size()),
                               name.data());
    return false;
  }

  REQUEST *request_;
  RADIUS_ESCAPE_STRING escape_;
  size_t limit_;
  std::string address_;  // the client's address, when an expansion asked for it
};

}  // namespace

extern "C" {

size_t radius_xlat(char *out, size_t outlen, const char *fmt, REQUEST *request, RADIUS_ESCAPE_STRING func) {
  if (!out || outlen == 0) return 0;
  out[0] = '\0';
  if (!fmt) return 0;
  return aaad::c_call(size_t{0}, [&]() -> size_t {
    std::string result;
    Expander expander(request, func, outlen);
    if (!expander.expand(fmt, result, 0) || result.size() >= outlen) return 0;
    memcpy(out, result.c_str(), result.size() + 1);
    return result.size();
  });
}

int xlat_register(const char *name, RAD_XLAT_FUNC func, void *instance) {
  if (!name || !*name || !func) return -1;
  for (auto &r : g_registered)
    if (r.name == name) {
      r.func = func;
      r.instance = instance;
      return 0;
    }
  return aaad::c_call(-1, [&] {
    g_registered.push_back({name, func, instance});
    return 0;
  });
}

void xlat_unregister(const char *name, RAD_XLAT_FUNC func, void *instance) {
  if (!name) return;
  for (auto it = g_registered.begin(); it != g_registered.end(); ++it)
    if (it->name == name && it->func == func && it->instance == instance) {
      g_registered.erase(it);
      return;
    }
}

int aaad_xlat_is_registered(const char *name) {
  for (const auto &r : g_registered)
    if (name && r.name == name) return 1;
  return 0;
}

}  // extern "C"
