#include "escape.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <vector>

#include "defaults.h"

namespace kvt {
namespace {

// Which bytes pass unescaped: printable ASCII bytes of a safe set. Looked
// up per byte, so a set is read once, not once per byte escaped.
struct SafeTable {
  explicit SafeTable(const char *safe) {
    for (const char *p = safe; p && *p; ++p) {
      auto c = static_cast<unsigned char>(*p);
      if (c >= 0x20 && c <= 0x7F) passes[c] = true;
    }
  }
  bool passes[256] = {};
};

// An adopted instance, its set and the table of its set.
struct Adopted {
  const OTPSQL_INST *inst;
  const char *set;
  std::unique_ptr<const SafeTable> table;
};

const char *g_safe_set = nullptr;
std::vector<Adopted> g_adopted;  // instances in the order they were adopted

constexpr const char *kPathSafe = "@abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

const SafeTable &default_table() {
  static const SafeTable table(defaults::kSafeCharacters);
  return table;
}

// The table of the set in force. An instance's table lives as long as its
// instance is adopted; one that stops being in force stays alive until its
// instance is forgotten, so a thread that has just read it reads on safely.
std::atomic<const SafeTable *> g_table{nullptr};

const SafeTable &current_table() noexcept {
  const SafeTable *table = g_table.load(std::memory_order_acquire);
  return table ? *table : default_table();
}

size_t escape_by(char *out, size_t outlen, const char *in, const SafeTable &table) noexcept {
  static const char hex[] = "0123456789ABCDEF";
  if (!out || outlen == 0) return 0;
  char *at = out;
  char *const last = out + outlen - 1;  // where the terminator goes when full
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(in); p; ++p) {
    unsigned char c = *p;
    // Most bytes pass: one look-up and one room check each. The end of the
    // value (0) never passes.
    if (table.passes[c]) {
      if (at == last) break;
      *at++ = static_cast<char>(c);
      continue;
    }
    if (c == 0 || last - at < 3) break;
    if (c < 0x80) {
      at[0] = '=';
      at[1] = hex[c >> 4];
      at[2] = hex[c & 15];
      at += 3;
    } else {
      *at++ = static_cast<char>(c);
    }
  }
  *at = '\0';
  return static_cast<size_t>(at - out);
}

// Puts the table of the set in force (g_safe_set) in force.
void refresh_table() {
  const SafeTable *table = nullptr;
  if (g_safe_set)
    for (auto it = g_adopted.rbegin(); it != g_adopted.rend(); ++it)
      if (it->set == g_safe_set) {
        table = it->table.get();
        break;
      }
  g_table.store(table, std::memory_order_release);
}

// Takes the instance off the list; answers its table, kept alive until the
// caller has put another in force.
std::unique_ptr<const SafeTable> forget_entry(const OTPSQL_INST *inst) {
  std::unique_ptr<const SafeTable> table;
  auto it = std::find_if(g_adopted.begin(), g_adopted.end(), [inst](const Adopted &a) { return a.inst == inst; });
  if (it != g_adopted.end()) {
    table = std::move(it->table);
    g_adopted.erase(it);
  }
  return table;
}

}  // namespace

size_t escape_with(char *out, size_t outlen, const char *in, const char *safe) noexcept {
  return escape_by(out, outlen, in, SafeTable(safe));
}

size_t escape(char *out, size_t outlen, const char *in) noexcept { return escape_by(out, outlen, in, current_table()); }

size_t escape_path_component(char *out, size_t outlen, const char *in) noexcept {
  static const SafeTable path_table(kPathSafe);
  return escape_by(out, outlen, in, path_table);
}

std::string escaped(const char *value) {
  if (!value || !*value) return {};
  // "=XX" is the longest form of one byte; most values fit on the stack.
  size_t room = strlen(value) * 3 + 1;
  char local[3 * 256 + 1];
  if (room <= sizeof local) return std::string(local, escape(local, room, value));
  std::string out(room, '\0');
  out.resize(escape(out.data(), out.size(), value));
  return out;
}

void safe_set_adopt(const OTPSQL_INST *inst) {
  const char *set = allowed_chars(inst);
  auto table = std::make_unique<const SafeTable>(set ? set : defaults::kSafeCharacters);
  forget_entry(inst);
  g_adopted.push_back({inst, set, std::move(table)});
  g_safe_set = set;
  refresh_table();
}

void safe_set_forget(const OTPSQL_INST *inst) {
  std::unique_ptr<const SafeTable> leaving = forget_entry(inst);
  if (g_safe_set && g_safe_set == allowed_chars(inst))
    g_safe_set = g_adopted.empty() ? nullptr : g_adopted.back().set;
  refresh_table();
}

const char *safe_set_current() noexcept { return g_safe_set ? g_safe_set : defaults::kSafeCharacters; }

}  // namespace kvt
