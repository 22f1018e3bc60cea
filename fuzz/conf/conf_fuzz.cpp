// The configuration reader (KVTBaseConfRead) on any file, then the tree's
// checks, dump and binding (support/conf_tree_check.h).
//
// Input: the file. Beside it lies inc.cfg, which the input may include as
// "$INCLUDE $ENV{KVT_FUZZ_DIR}/inc.cfg" (the reader takes "${...}" for a
// setting of the file, "$ENV{...}" for the environment).
#include <cstdlib>
#include <string>

#include "KVTBaseConfParse.h"
#include "conf_tree_check.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("KVT_FUZZ_DIR", kvt::fuzz::scratch_dir().c_str(), 1);
  kvt::fuzz::write_scratch_file("inc.cfg", "included = yes\nsub {\n  inner = 3\n}\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path =
      kvt::fuzz::write_scratch_file("f.cfg", std::string_view(reinterpret_cast<const char *>(data), size));
  KVT_BASE_CONF_SECTION *tree = KVTBaseConfRead(nullptr, 0, path.c_str(), nullptr, nullptr);
  kvt::fuzz::check_bind_release(&tree);
  return 0;
}
