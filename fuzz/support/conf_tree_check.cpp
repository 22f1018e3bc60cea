/*
 * Checks a configuration tree from the reader, dumps it, binds it and frees it. check_bind_release
 * first walks every node with check_section, then binds the tree through kTable into the shared
 * g_settings, and after freeing it checks that every string pointer the binding set has been set
 * back to null. The "server" row is kept only when address_in_numbers accepts the tree's "server"
 * value. A failed bind still reaches the free and the release check.
 */
#include "conf_tree_check.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "KVTBaseIpAddr.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

namespace kvt::fuzz {
namespace {

// The settings a program would bind; strings are released with the tree.
struct Settings {
  // These pointers are filled by binding and must be null again once the tree is freed, as the
  // check at the end requires.
  char *name, *log_dir, *password, *label;
  int enabled, count, inner;
  uint32_t server;
} g_settings;

// Bound through kTable's "sub" row, so label is written into g_settings and is covered by the same
// release check.
const KVT_BASE_CONF_PARSER kNested[] = {
    {"inner", KVT_BASE_CONF_TYPE_INTEGER, 0, &g_settings.inner, "0x10"},
    {"label", KVT_BASE_CONF_TYPE_STRING, 0, &g_settings.label, "${name}-x"},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The address row comes first, so that kTable + 1 is the table without it:
// an address is bound only when it is written in numbers, since a host name
// would be looked up through DNS.
const KVT_BASE_CONF_PARSER kTable[] = {
    {"server", KVT_BASE_CONF_TYPE_IPADDR, 0, &g_settings.server, "127.0.0.1"},
    {"name", KVT_BASE_CONF_TYPE_STRING, 0, &g_settings.name, nullptr},
    {"log_dir", KVT_BASE_CONF_TYPE_STRING, 0, &g_settings.log_dir, "${name}/log"},
    {"password", KVT_BASE_CONF_TYPE_STRING, 0, &g_settings.password, nullptr},
    {"enabled", KVT_BASE_CONF_TYPE_BOOLEAN, 0, &g_settings.enabled, "no"},
    {"count", KVT_BASE_CONF_TYPE_INTEGER, 0, &g_settings.count, "7"},
    {"sub", KVT_BASE_CONF_TYPE_SUBSECTION, 0, const_cast<KVT_BASE_CONF_PARSER *>(kNested), nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Recurses into each subsection. Every section needs a name1, and a name2 that is either absent or
// non-empty. Any item that is not a section must be a pair.
void check_section(const KVT_BASE_CONF_SECTION *cs) {
  KVT_FUZZ_CHECK(cs->name1 != nullptr && (cs->name2 == nullptr || *cs->name2 != '\0'),
                 "section at line " + std::to_string(cs->item.lineno));
  for (const KVT_BASE_CONF_ITEM *item = cs->children; item; item = item->next) {
    if (item->kind == KVT_BASE_CONF_ITEM_SECTION) {
      check_section(reinterpret_cast<const KVT_BASE_CONF_SECTION *>(item));
      continue;
    }
    KVT_FUZZ_CHECK(item->kind == KVT_BASE_CONF_ITEM_PAIR, "item of kind " + std::to_string(item->kind));
    const auto *pair = reinterpret_cast<const KVT_BASE_CONF_PAIR *>(item);
    // A pair needs a non-empty attribute that does not start with '_', a value, and an operator in
    // the token range ADD to HASH.
    KVT_FUZZ_CHECK(pair->attr && *pair->attr && *pair->attr != '_' && pair->value &&
                       pair->op >= KVT_BASE_CONF_TOKEN_ADD && pair->op <= KVT_BASE_CONF_TOKEN_HASH,
                   "pair \"" + printable(pair->attr ? pair->attr : "(null)") + "\" at line " +
                       std::to_string(item->lineno));
  }
}

// True when "server" is unset, is "*", or is a value KVTBaseIpAddrAddress does not answer with
// UINT32_MAX.
bool address_in_numbers(const KVT_BASE_CONF_SECTION *tree) {
  const char *value = KVTBaseConfSectionValueFind(tree, nullptr, "server");
  return value == nullptr || strcmp(value, "*") == 0 || KVTBaseIpAddrAddress(value) != UINT32_MAX;
}

}  // namespace

void check_bind_release(KVT_BASE_CONF_SECTION **tree) {
  if (*tree == nullptr) return;
  check_section(*tree);
  KVTBaseConfDumpConfig(*tree);
  // kTable + 1 skips the "server" row, so a host name is never looked up.
  const KVT_BASE_CONF_PARSER *table = address_in_numbers(*tree) ? kTable : kTable + 1;
  // The boolean is checked only after a bind that answered 0. A bind that fails still falls
  // through to the free.
  if (KVTBaseConfSectionParse(*tree, *tree, nullptr, table) == 0)
    KVT_FUZZ_CHECK(g_settings.enabled == 0 || g_settings.enabled == 1,
                   "boolean bound as " + std::to_string(g_settings.enabled));
  KVTBaseConfSectionFree(tree);
  KVT_FUZZ_CHECK(g_settings.name == nullptr && g_settings.log_dir == nullptr && g_settings.password == nullptr &&
                     g_settings.label == nullptr,
                 "releasing the tree left bound strings behind");
}

}  // namespace kvt::fuzz
