// Value pairs of the stand-in server.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aaad_misc.h"
#include "aaad_pairs.h"
#include "c_api.h"
#include "errors.h"

namespace {

// The text is always kept, terminator included, and length set to its length; a text that does not
// fit with its terminator is refused with an error before anything else is parsed.
bool fill_value(VALUE_PAIR *vp, const char *value) {
  size_t len = strlen(value);
  if (len >= sizeof vp->vp_strvalue) {
    aaad::set_error("Value too long for attribute " + std::string(vp->name));
    return false;
  }
  memcpy(vp->vp_strvalue, value, len + 1);
  vp->length = len;
  switch (vp->type) {
    case PW_TYPE_IPADDR: {
      in_addr a{};
      if (inet_pton(AF_INET, value, &a) != 1) {
        aaad::set_error("Invalid IPv4 address \"" + std::string(value) + "\" for " + vp->name);
        return false;
      }
      // Stored as inet_pton leaves it, in network byte order; a text that is not dotted IPv4 fails
      // the whole pair.
      vp->lvalue = a.s_addr;
      break;
    }
    case PW_TYPE_INTEGER:
    case PW_TYPE_DATE: {
      // Named values are kept as text only.
      char *end = nullptr;
      unsigned long v = strtoul(value, &end, 10);
      // Set only when the entire text is decimal digits strtoul accepts, so "12x" or an empty text
      // keeps lvalue 0 from KVTRadSlibValuePairMake and the text alone.
      if (*value && !*end) vp->lvalue = static_cast<uint32_t>(v);
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace

extern "C" {

VALUE_PAIR *KVTRadSlibValuePairMake(const char *name, const char *value, int op) {
  return aaad::c_call(static_cast<VALUE_PAIR *>(nullptr), [&]() -> VALUE_PAIR * {
  // A null or unknown name fails with an error naming it, an empty text for null.
  const DICT_ATTR *da = KVTRadSlibDictAttrByName(name);
  if (!da) {
    aaad::set_error("Unknown attribute \"" + std::string(name ? name : "") + "\"");
    return nullptr;
  }
  // Every field is written here; the texts end at their terminators.
  auto *vp = static_cast<VALUE_PAIR *>(malloc(sizeof(VALUE_PAIR)));
  if (!vp) {
    aaad::set_error("Out of memory");
    return nullptr;
  }
  // The name is taken from the dictionary entry, not the caller, so the pair carries the
  // dictionary's spelling whatever case was passed.
  KVTRadSlibStrLCpyFunc(vp->name, da->name, sizeof vp->name);
  vp->attribute = da->attr;
  vp->type = da->type;
  vp->op = op;
  vp->length = 0;
  vp->lvalue = 0;
  vp->next = nullptr;
  // A null value is treated as empty text; when the value is refused the pair is freed and the
  // error set by fill_value stands.
  if (!fill_value(vp, value ? value : "")) {
    free(vp);
    return nullptr;
  }
  return vp;
  });
}

// Appends at the end, walking the whole list; pair keeps its own next, so a chain of pairs is
// appended whole.
void KVTRadSlibValuePairAdd(VALUE_PAIR **list, VALUE_PAIR *pair) {
  if (!list || !pair) return;
  VALUE_PAIR **tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = pair;
}

// Returns the first pair with the attribute; later duplicates are never seen.
VALUE_PAIR *KVTRadSlibValuePairFind(VALUE_PAIR *list, int attr) {
  for (VALUE_PAIR *vp = list; vp; vp = vp->next)
    if (vp->attribute == attr) return vp;
  return nullptr;
}

// Removes and frees every pair with the attribute; link always points at the pointer to rewrite,
// so the head is removed like any other pair.
void KVTRadSlibValuePairDelete(VALUE_PAIR **list, int attr) {
  if (!list) return;
  VALUE_PAIR **link = list;
  while (*link) {
    if ((*link)->attribute == attr) {
      VALUE_PAIR *gone = *link;
      *link = gone->next;
      free(gone);
    } else {
      link = &(*link)->next;
    }
  }
}

// Frees every pair and leaves *list null, so the list can be reused.
void KVTRadSlibValuePairListFree(VALUE_PAIR **list) {
  if (!list) return;
  while (*list) {
    VALUE_PAIR *gone = *list;
    *list = gone->next;
    free(gone);
  }
}

}  // extern "C"
