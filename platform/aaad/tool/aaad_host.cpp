// aaad_host: the stand-in AAA server as a command. It reads a configuration
// file, loads and instantiates every module of its "modules" section, then
// expands texts against a request (-x) and runs the requests of a file (-r)
// through the modules, all in one process, and detaches the modules.
//
// A request file holds "request { Attr = value ... }" blocks. In a value,
// "${reply:Attr}" is that attribute of the previous request's reply and
// "${lastword:PATH}" the last word of the last line of a file (what an SMS
// gateway stand-in wrote, for instance).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "aaad_host.h"

namespace {

// One module that load_modules loaded and instantiated; label is the section's first name, plus "
// " and the second name when there is one, and it is both what an -o argument must equal and what
// detach_all prints.
struct Loaded {
  aaad_module *module;
  void *instance;
  std::string label;
};

void usage() {
  fprintf(stderr,
          "usage: aaad_host -f config [-d module_dir] [-X] [-u user] [-x text]... [-r requests [-o module]...]\n"
          "  -x text      expand text against a request of user (repeatable)\n"
          "  -r requests  run the requests of the file through the modules\n"
          "  -o module    run the requests through this module only (repeatable; default: all)\n");
}

// Keeps the last non-empty line, trims trailing spaces, tabs and CRs, then takes the text after
// the last space or tab. Example: a last line "code 4711 \r" trims to "code 4711" and gives
// "4711". A missing file, or a last line of only blanks, gives "".
std::string last_word_of_file(const std::string &path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  size_t end = last.find_last_not_of(" \t\r");
  if (end == std::string::npos) return "";
  size_t start = last.find_last_of(" \t", end);
  return last.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Replaces the ${...} references of a request file's value.
std::string resolve(const std::string &value, const std::map<std::string, std::string> &previous_reply) {
  std::string out;
  // A "${" is a reference only when a "}" follows somewhere after it, and the reference ends at
  // the first such "}". Otherwise the characters are copied one by one. Example: "${reply:State}x"
  // with State "ab" in the previous reply gives "abx".
  for (size_t i = 0; i < value.size();) {
    size_t end;
    if (value.compare(i, 2, "${") == 0 && (end = value.find('}', i)) != std::string::npos) {
      std::string ref = value.substr(i + 2, end - i - 2);
      // rfind with position 0 is a starts-with test. An attribute missing from the previous reply,
      // or a reference of any other kind, adds nothing.
      if (ref.rfind("reply:", 0) == 0) {
        auto it = previous_reply.find(ref.substr(6));
        if (it != previous_reply.end()) out += it->second;
      } else if (ref.rfind("lastword:", 0) == 0) {
        out += last_word_of_file(ref.substr(9));
      }
      i = end + 1;
    } else {
      out += value[i++];
    }
  }
  return out;
}

// The pairs of a request block, in order ("name = value" lines).
std::vector<std::pair<std::string, std::string>> pairs_of(const CONF_SECTION *cs) {
  std::vector<std::pair<std::string, std::string>> out;
  const char *value;
  // The loop ends when aaad_conf_pair_at returns no name for index i; value is filled in for each
  // pair it does return.
  for (size_t i = 0; const char *name = aaad_conf_pair_at(cs, i, &value); ++i) out.emplace_back(name, value);
  return out;
}

// Each subsection of the file becomes one fresh request, runs through the chosen modules, and is
// freed. previous_reply carries one request's reply pairs into the ${reply:...} references of the
// next, so the order of blocks matters.
bool run_requests(const char *path, const CONF_SECTION *users, const std::vector<aaad_loaded> &modules) {
  char err[512];
  CONF_SECTION *file = aaad_conf_read(path, err, sizeof err);
  if (!file) {
    fprintf(stderr, "aaad_host: %s\n", err);
    return false;
  }
  std::map<std::string, std::string> previous_reply;
  int n = 0;
  for (CONF_SECTION *cs = aaad_conf_next_subsection(file, nullptr); cs; cs = aaad_conf_next_subsection(file, cs)) {
    REQUEST *request = aaad_request_new();
    printf("request %d:\n", ++n);
    for (const auto &[name, raw] : pairs_of(cs)) {
      std::string value = resolve(raw, previous_reply);
      // A pair that cannot be added is reported, and the request still runs without it.
      if (aaad_request_add(request, AAAD_LIST_REQUEST, name.c_str(), value.c_str()) < 0)
        fprintf(stderr, "aaad_host: %s\n", KVTRadSlibLogStrError());
      // The password is shown only as one '*' per character.
      printf("  %s = \"%s\"\n", name.c_str(), name == "User-Password" ? std::string(value.size(), '*').c_str()
                                                                       : value.c_str());
    }
    // The user's entry from the "users" section is applied before any module sees the request.
    aaad_lookup_user(users, request);
    int result = aaad_process(modules.data(), modules.size(), request);
    printf("reply %d: %s (result %s)\n", n, aaad_code_name(request->reply->code), aaad_result_name(result));
    // Only the reply just printed is kept, so a reference sees the immediately preceding request
    // and none before it.
    previous_reply.clear();
    for (const VALUE_PAIR *vp = request->reply->vps; vp; vp = vp->next) {
      printf("  %s = \"%s\"\n", vp->name, vp->vp_strvalue);
      // emplace keeps the first value when a reply holds the same attribute twice.
      previous_reply.emplace(vp->name, vp->vp_strvalue);
    }
    if (request->cause_code[0]) printf("  cause %s: %s\n", request->cause_code, request->errorstr);
    aaad_request_free(request);
  }
  aaad_conf_free(file);
  return true;
}

// Loads modules in the order of the "modules" section and stops at the first failure. Modules
// loaded before the failure stay in loaded, so main's detach_all still detaches them. A module
// whose instantiate fails is unloaded here, because it is never added to loaded.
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
  // Works in reverse load order, so the module loaded last is detached first.
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    aaad_module_record(it->module)->detach(it->instance);
    aaad_module_unload(it->module);
    printf("detached module %s\n", it->label.c_str());
  }
  loaded.clear();
}

}  // namespace

int main(int argc, char **argv) {
  // Line buffering sends each line out as it is printed, even when stdout is a pipe.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char *config = nullptr;
  // An -o... no: a -d option overrides this environment value.
  const char *dir = getenv("AAAD_MODULE_DIR");
  const char *user = nullptr;
  const char *requests = nullptr;
  std::vector<std::string> texts, only;
  int c;
  while ((c = getopt(argc, argv, "f:d:Xu:x:r:o:h")) != -1) {
    switch (c) {
      case 'f': config = optarg; break;
      case 'd': dir = optarg; break;
      case 'X': debug_flag = 2; break;
      case 'u': user = optarg; break;
      case 'x': texts.emplace_back(optarg); break;
      case 'r': requests = optarg; break;
      case 'o': only.emplace_back(optarg); break;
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
  // The steps short-circuit in this order. detach_all below runs on failure as well, for whatever
  // was loaded.
  if (aaad_main_config_load(root) < 0 || aaad_modules_init(dir) < 0 || !load_modules(root, loaded)) {
    status = 1;
  } else {
    for (const auto &text : texts) {
      REQUEST *request = aaad_request_new();
      // Each -x text gets a new request that holds User-Name only when -u was given. The null
      // escape function makes values go in unescaped.
      if (user) aaad_request_add(request, AAAD_LIST_REQUEST, "User-Name", user);
      char out[4096];
      size_t n = radius_xlat(out, sizeof out, text.c_str(), request, nullptr);
      // A zero length means either a failed expansion or an empty result; in both cases out is "".
      printf("xlat %s => [%s]%s\n", text.c_str(), out, n ? "" : " (empty)");
      aaad_request_free(request);
    }
    std::vector<aaad_loaded> modules;
    // With no -o every loaded module runs, in load order; otherwise a label must match exactly,
    // e.g. "sql main".
    for (const auto &l : loaded)
      if (only.empty() || std::find(only.begin(), only.end(), l.label) != only.end())
        modules.push_back({l.module, l.instance});
    if (requests && !run_requests(requests, aaad_conf_subsection(root, "users", nullptr), modules)) status = 1;
  }
  detach_all(loaded);
  aaad_main_config_free();
  aaad_conf_free(root);
  return status;
}
