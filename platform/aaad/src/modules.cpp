// Loading of modules by name, as the server does: "<name>-5.2" from the
// module directory, its exported record "<name>", checked by its magic.
#include <ltdl.h>

#include <string>

#include "aaad_host.h"

// The library handle and the module record exported by that library.
struct aaad_module {
  lt_dlhandle handle;
  const module_t *record;
};

extern "C" {

// A null or empty directory adds no search path; a failure of either ltdl call returns -1.
int aaad_modules_init(const char *dir) {
  if (lt_dlinit() != 0) return -1;
  if (dir && *dir && lt_dladdsearchdir(dir) != 0) return -1;
  return 0;
}

// On every failure the message goes to err when given and any opened handle is closed, so null
// means nothing stays loaded; the result is released with aaad_module_unload.
aaad_module *aaad_module_load(const char *name, char *err, size_t errlen) {
  std::string file = std::string(name) + "-5.2";
  // lt_dlopenext tries the bare file name and then the platform's library extensions.
  lt_dlhandle handle = lt_dlopenext(file.c_str());
  if (!handle) {
    if (err) snprintf(err, errlen, "cannot load module %s: %s", file.c_str(), lt_dlerror());
    return nullptr;
  }
  // The record is the exported symbol spelled exactly as the module name, without the suffix.
  const auto *record = static_cast<const module_t *>(lt_dlsym(handle, name));
  if (!record) {
    if (err) snprintf(err, errlen, "module %s has no record %s: %s", file.c_str(), name, lt_dlerror());
    lt_dlclose(handle);
    return nullptr;
  }
  // A record whose magic differs from RLM_MODULE_INIT is refused before any of its methods can be
  // called.
  if (record->magic != RLM_MODULE_INIT) {
    if (err) snprintf(err, errlen, "module %s was built for another server interface", file.c_str());
    lt_dlclose(handle);
    return nullptr;
  }
  return new aaad_module{handle, record};
}

const module_t *aaad_module_record(const aaad_module *module) { return module ? module->record : nullptr; }

void *aaad_module_symbol(const aaad_module *module, const char *name) {
  return module ? lt_dlsym(module->handle, name) : nullptr;
}

int aaad_module_call(const aaad_module *module, void *instance, int stage, REQUEST *request) {
  // A null module, a stage outside 0 to RLM_COMPONENT_COUNT - 1, or a stage the module leaves
  // empty yields RLM_MODULE_NOOP without calling anything.
  if (!module || stage < 0 || stage >= RLM_COMPONENT_COUNT || !module->record->methods[stage])
    return RLM_MODULE_NOOP;
  return module->record->methods[stage](instance, request);
}

void aaad_module_unload(aaad_module *module) { delete module; }

const char *aaad_result_name(int result) {
  static const char *const names[] = {"reject", "fail",     "ok",   "handled", "invalid",
                                      "userlock", "notfound", "noop", "updated"};
  // Codes are looked up by position in the array; anything outside 0 to RLM_MODULE_NUMCODES - 1
  // reads "unknown".
  return result >= 0 && result < RLM_MODULE_NUMCODES ? names[result] : "unknown";
}

const char *aaad_code_name(unsigned int code) {
  switch (code) {
    // Code 0 is a reply whose outcome is not yet decided, as aaad_request_new leaves it.
    case 0: return "(none)";
    case PW_AUTHENTICATION_REQUEST: return "Access-Request";
    case PW_AUTHENTICATION_ACK: return "Access-Accept";
    case PW_AUTHENTICATION_REJECT: return "Access-Reject";
    case PW_ACCESS_CHALLENGE: return "Access-Challenge";
    default: return "Unknown";
  }
}

}  // extern "C"
