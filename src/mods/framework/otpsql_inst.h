// A module instance: its settings, its SQL driver and its pool of handles.
#ifndef KVT_OTPSQL_INST_H
#define KVT_OTPSQL_INST_H

#include <ctime>

#include "aaad.h"
#include "module_identity.h"

extern "C" {

// Field order is the instance layout shared by both modules.
typedef struct otpsql_inst {
  time_t connect_after;  // no unconnected handle is retried before this
  SQLSOCK *sqlpool;      // the handles, highest id first
  SQLSOCK *last_used;    // where the next reservation starts; NULL: first
  void *config;          // the module's settings record
  void *handle;          // the loaded driver module
  aaa_sql_module_t *module;
  unsigned char state_key[32];  // signs the States of this instance's challenges
  void *state_mac;              // HMAC context keyed with state_key
  void *plans;                  // kvt::TemplatePlans of the settings' texts
} OTPSQL_INST;
}

namespace kvt {

class TemplatePlans;

// The plans of the instance's settings texts (null before they are made).
inline const TemplatePlans *setting_plans(const OTPSQL_INST *inst) {
  return inst ? static_cast<const TemplatePlans *>(inst->plans) : nullptr;
}

inline SQL_CONFIG *sql_config(OTPSQL_INST *inst) { return static_cast<SQL_CONFIG *>(inst->config); }

// A framework setting of the instance's record, by its offset.
template <typename T>
T &setting(const OTPSQL_INST *inst, size_t offset) {
  return *reinterpret_cast<T *>(static_cast<char *>(inst->config) + offset);
}

inline int sqltrace(const OTPSQL_INST *inst) { return setting<int>(inst, kModule.fields.sqltrace); }
inline char *&tracefile(const OTPSQL_INST *inst) { return setting<char *>(inst, kModule.fields.tracefile); }
inline char *&query_user(const OTPSQL_INST *inst) { return setting<char *>(inst, kModule.fields.query_user); }
inline char *&allowed_chars(const OTPSQL_INST *inst) { return setting<char *>(inst, kModule.fields.allowed_chars); }
inline char *&xlat_name(const OTPSQL_INST *inst) { return setting<char *>(inst, kModule.fields.xlat_name); }

}  // namespace kvt

#endif
