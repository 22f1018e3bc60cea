// What the shared framework needs to know about the module it is built into.
// Each module defines kModule once; the framework code reads it, so the same
// framework sources serve both modules with their own names and records.
#ifndef KVT_MODULE_IDENTITY_H
#define KVT_MODULE_IDENTITY_H

#include <cstddef>

#include "aaad.h"

namespace kvt {

// Offsets of the framework's own settings inside the module's settings
// record (the record begins with the SQL connection settings).
struct FrameworkFields {
  size_t sqltrace;       // int
  size_t tracefile;      // char *
  size_t query_user;     // char *
  size_t allowed_chars;  // char *
  size_t xlat_name;      // char *, not bound from the section
};

struct ModuleIdentity {
  const char *tag;     // "[otp]"
  const char *prefix;  // "otp": functions are named prefix_action
  const CONF_PARSER *table;
  size_t config_size;
  FrameworkFields fields;
  RAD_XLAT_FUNC xlat;            // the exported expansion function
  RADIUS_ESCAPE_STRING escape;   // the exported escape function
  // Refuses settings the module cannot run with (logs why); may be null.
  bool (*check_settings)(const void *config);
};

extern const ModuleIdentity kModule;

}  // namespace kvt

#endif
