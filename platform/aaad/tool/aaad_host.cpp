// aaad_host: the stand-in AAA server as a command. It reads a configuration
// file, loads and instantiates every module of its "modules" section and
// expands texts against a request (-x), then detaches the modules.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "aaad_host.h"

namespace {

struct Loaded {
  aaad_module *module;
  void *instance;
  std::string label;
};

void usage() {
  fprintf(stderr,
          "usage: aaad_host -f config [-d module_dir] [-X] [-u user] [-x text]...\n"
          "  -x text  expand text against a request of user (repeatable)\n");
}

bool load_modules(const CONF_SECTION *root, std::vector<Loaded> &loaded) {
  const CONF_SECTION *modules = aaad_conf_subsection(root, "modules", nullptr);
  for (CONF_SECTION *cs = aaad_conf_next_subsection(modules, nullptr); cs;
       cs = aaad_conf_next_subsection(modules, cs)) {
    const char *name = KVTRadMlibConfFileSectionName1(cs);
    const char *inst_name = KVTRadMlibConfFileSectionName2(cs);
    std::string label = inst_name ? std::string(name) + " " + inst_name : name;
    char err[512];
    aaad_module *m = aaad_module_load(name, err, sizeof err);
    if (!m) {
      fprintf(stderr, "aaad_host: %s\n", err);
      return false;
    }
    void *instance = nullptr;
    if (aaad_module_record(m)->instantiate(cs, &instance) < 0) {
      fprintf(stderr, "aaad_host: instantiating %s failed\n", label.c_str());
      aaad_module_unload(m);
      return false;
    }
    printf("loaded module %s (%s)\n", label.c_str(), aaad_module_record(m)->name);
    loaded.push_back({m, instance, label});
  }
  return true;
}

void detach_all(std::vector<Loaded> &loaded) {
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    aaad_module_record(it->module)->detach(it->instance);
    aaad_module_unload(it->module);
    printf("detached module %s\n", it->label.c_str());
  }
  loaded.clear();
}

}  // namespace

int main(int argc, char **argv) {
  const char *config = nullptr;
  const char *dir = getenv("AAAD_MODULE_DIR");
  const char *user = nullptr;
  std::vector<std::string> texts;
  int c;
  while ((c = getopt(argc, argv, "f:d:Xu:x:h")) != -1) {
    switch (c) {
      case 'f': config = optarg; break;
      case 'd': dir = optarg; break;
      case 'X': debug_flag = 2; break;
      case 'u': user = optarg; break;
      case 'x': texts.emplace_back(optarg); break;
      default: usage(); return 2;
    }
  }
  if (!config) {
    usage();
    return 2;
  }
  char err[512];
  CONF_SECTION *root = aaad_conf_read(config, err, sizeof err);
  if (!root) {
    fprintf(stderr, "aaad_host: %s\n", err);
    return 1;
  }
  int status = 0;
  std::vector<Loaded> loaded;
  if (aaad_main_config_load(root) < 0 || aaad_modules_init(dir) < 0 || !load_modules(root, loaded)) {
    status = 1;
  } else {
    for (const auto &text : texts) {
      REQUEST *request = aaad_request_new();
      if (user) aaad_request_add(request, AAAD_LIST_REQUEST, "User-Name", user);
      char out[4096];
      size_t n = radius_xlat(out, sizeof out, text.c_str(), request, nullptr);
      printf("xlat %s => [%s]%s\n", text.c_str(), out, n ? "" : " (empty)");
      aaad_request_free(request);
    }
  }
  detach_all(loaded);
  aaad_main_config_free();
  aaad_conf_free(root);
  return status;
}
