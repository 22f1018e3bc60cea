// The encrypted configuration reader (KVTBaseConfReadAES) on any key file
// and file, then the tree's checks, dump and binding
// (support/conf_tree_check.h).
//
// Input lines: the mode, the key file's first line (may write any byte as
// \xHH), then the file's body (the rest). Mode "plain": the body is a
// configuration text, stored encrypted with that key as the reader reads
// keys (the line's first 16 bytes, newline included, zero-filled); any other
// mode: the body is stored as it is, as cipher text.
#include <cstring>
#include <string>
#include <vector>

#include "KVTBaseAes.h"
#include "KVTBaseConfParse.h"
#include "conf_tree_check.h"
#include "fuzz_text.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kvt::fuzz::TextInput in(data, size);
  bool plain = in.line() == "plain";
  std::string key_line = kvt::fuzz::unescape(in.line()) + "\n";
  std::string_view body = in.rest();
  kvt::fuzz::write_scratch_file(".f.cfg.key", key_line, 0600);

  std::string stored(body);
  if (plain) {
    unsigned char key[16] = {};
    memcpy(key, key_line.data(), key_line.size() < sizeof key ? key_line.size() : sizeof key);
    std::vector<unsigned char> cipher(body.size() + 16);
    int n = KVTBaseAes128Encrypt(cipher.data(), reinterpret_cast<const unsigned char *>(body.data()),
                                 static_cast<int>(body.size()), key);
    if (n < 0) return 0;
    stored.assign(reinterpret_cast<const char *>(cipher.data()), static_cast<size_t>(n));
  }
  std::string path = kvt::fuzz::write_scratch_file("f.cfg", stored);
  KVT_BASE_CONF_SECTION *tree = KVTBaseConfReadAES(nullptr, 0, path.c_str(), nullptr, nullptr);
  kvt::fuzz::check_bind_release(&tree);
  return 0;
}
