// The encrypted configuration reader (KVTBaseConfReadAES) on any key file
// and file, then the tree's checks, dump and binding
// (support/conf_tree_check.h).
//
// Input lines: the mode, the key file's first line (may write any byte as
// \xHH), then the file's body (the rest). The mode's first word "plain": the
// body is a configuration text, stored encrypted with that key as the reader
// reads keys (the line's first 16 bytes, newline included, zero-filled); any
// other first word: the body is stored as it is, as cipher text. Words after
// it: "exposed" leaves the key file readable by others, "nokey" leaves it
// out, "shared" leaves the file writable by others (each refused).
//
// Beside the file lie inc.cfg, encrypted under a key file of its own, which
// the body may include at its top as "$INCLUDE $ENV{KVT_FUZZ_DIR}/inc.cfg",
// plain.cfg, which a section includes as plain text, and the file itself
// ("$ENV{KVT_FUZZ_DIR}/f.cfg": an include loop).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "KVTBaseAes.h"
#include "KVTBaseConfParse.h"
#include "conf_tree_check.h"
#include "fuzz_text.h"
#include "scratch_dir.h"

namespace {

// The reader's key: the first 16 bytes of the key line, zero-filled.
std::string encrypt(std::string_view text, const std::string &key_line) {
  unsigned char key[16] = {};
  memcpy(key, key_line.data(), key_line.size() < sizeof key ? key_line.size() : sizeof key);
  std::vector<unsigned char> cipher(text.size() + 16);
  int n = KVTBaseAes128Encrypt(cipher.data(), reinterpret_cast<const unsigned char *>(text.data()),
                               static_cast<int>(text.size()), key);
  if (n < 0) return {};
  return std::string(reinterpret_cast<const char *>(cipher.data()), static_cast<size_t>(n));
}

bool has_word(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    size_t blank = words.find(' ');
    if (words.substr(0, blank) == word) return true;
    words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("KVT_FUZZ_DIR", kvt::fuzz::scratch_dir().c_str(), 1);
  const std::string key_line = "include-key-0001\n";
  kvt::fuzz::write_scratch_file(".inc.cfg.key", key_line, 0600);
  kvt::fuzz::write_scratch_file("inc.cfg", encrypt("included = yes\nsub {\n  inner = 3\n}\n", key_line));
  kvt::fuzz::write_scratch_file("plain.cfg", "label = from plain\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kvt::fuzz::TextInput in(data, size);
  std::string_view mode = in.line();
  bool plain = mode.substr(0, mode.find(' ')) == "plain";
  std::string key_line = kvt::fuzz::unescape(in.line()) + "\n";
  std::string_view body = in.rest();

  std::string key_path = kvt::fuzz::scratch_dir() + "/.f.cfg.key";
  if (has_word(mode, "nokey"))
    unlink(key_path.c_str());
  else
    kvt::fuzz::write_scratch_file(".f.cfg.key", key_line, has_word(mode, "exposed") ? 0644 : 0600);
  std::string stored(body);
  if (plain && (stored = encrypt(body, key_line)).empty()) return 0;
  std::string path = kvt::fuzz::write_scratch_file("f.cfg", stored, has_word(mode, "shared") ? 0666 : 0600);
  KVT_BASE_CONF_SECTION *tree = KVTBaseConfReadAES(nullptr, 0, path.c_str(), nullptr, nullptr);
  kvt::fuzz::check_bind_release(&tree);
  return 0;
}
