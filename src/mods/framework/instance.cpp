/*
 * Builds a module instance from its configuration section and releases it again. build allocates
 * and zeroes the instance and its settings record, parses the section, registers the expansion
 * under the section's name, checks the socket count and driver name, runs the module's settings
 * check, makes the template plans, sets up the State key, loads the driver through libltdl and
 * opens the pool. Every failing step ends in fail, which calls detach. detach tests each pointer
 * part before freeing it, so it copes with a partly built instance. instantiate runs build at the
 * C boundary and detaches after an exception too.
 */
#include "instance.h"

#include <ltdl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "c_boundary.h"
#include "escape.h"
#include "signed_state.h"
#include "module_log.h"
#include "sql_pool.h"
#include "template_format.h"

namespace kvt {
namespace {

constexpr const char *kDriverPrefix = "AAAsql";

// A driver is named by a word beginning "AAAsql"; a path is never a driver.
bool is_driver_name(const char *driver) {
  // Only the prefix is compared, so "AAAsql_x" passes, and a name holding a slash anywhere is
  // refused, so the setting cannot name a file by path.
  return driver && strncmp(driver, kDriverPrefix, strlen(kDriverPrefix)) == 0 && !strchr(driver, '/');
}

bool load_driver(OTPSQL_INST *inst) {
  const char *driver = sql_config(inst)->sql_driver;
  // A function-local static: lt_dlinit runs once, at the first driver load, and a failure is kept
  // for every later instance without a retry.
  static bool ltdl_ready = lt_dlinit() == 0;
  if (!ltdl_ready) {
    log_line(L_ERR, "instantiate", "could not link driver %s: %s", driver, lt_dlerror());
    return false;
  }
  lt_dlhandle handle = lt_dlopenext(driver);
  if (!handle) {
    log_line(L_ERR, "instantiate", "could not link driver %s: %s", driver, lt_dlerror());
    return false;
  }
  inst->handle = handle;
  // The entry symbol has the driver's own name.
  inst->module = static_cast<aaa_sql_module_t *>(lt_dlsym(handle, driver));
  if (!inst->module) {
    log_line(L_ERR, "instantiate", "could not link symbol %s: %s", driver, lt_dlerror());
    return false;
  }
  log_line(L_INFO, "instantiate", "driver %s (module %s) loaded and linked", driver, inst->module->name);
  return true;
}

// A reference to the char * slot at the row's offset in the settings record, so detach can free
// and null it in place.
char *&text_setting(void *config, const CONF_PARSER *row) {
  return *reinterpret_cast<char **>(static_cast<char *>(config) + row->offset);
}

// The texts of the settings record. They stay at their addresses, unchanged,
// until detach frees them after the plans made of them.
std::vector<const char *> text_settings(void *config) {
  std::vector<const char *> texts;
  for (const CONF_PARSER *row = kModule.table; row->name; ++row)
    if (row->type == PW_TYPE_STRING_PTR) texts.push_back(text_setting(config, row));
  return texts;
}

const char *or_empty(const char *s) { return s ? s : ""; }

int fail(OTPSQL_INST *inst) {
  detach(inst);
  return -1;
}

// The steps of instantiate; inst is set as soon as the instance exists.
int build(CONF_SECTION *cs, void **instance, OTPSQL_INST *&inst_out) {
  auto *inst = static_cast<OTPSQL_INST *>(rad_malloc(sizeof(OTPSQL_INST)));
  if (!inst) return -1;
  // Zeroed so that detach, reached from any failed step, finds null pointers for the parts not yet
  // made.
  memset(inst, 0, sizeof *inst);
  void *config = rad_malloc(kModule.config_size);
  if (!config) {
    free(inst);
    return -1;
  }
  memset(config, 0, kModule.config_size);
  inst->config = config;
  *instance = inst;
  // Set before the first step that can fail or throw, so instantiate can still detach after an
  // exception.
  inst_out = inst;

  if (KVTRadMlibConfFileSectionParse(cs, config, kModule.table) < 0) return fail(inst);

  const char *name = KVTRadMlibConfFileSectionName2(cs);
  if (!name) name = KVTRadMlibConfFileSectionName1(cs);
  if (name) {
    if (!(xlat_name(inst) = strdup(name))) return fail(inst);
    xlat_register(xlat_name(inst), kModule.xlat, inst);
  }

  SQL_CONFIG *sql = sql_config(inst);
  if (sql->sql_num_socks > kMaxSqlSocks) {
    log_line(L_ERR | L_CONS, "instantiate", "number of sqlsockets cannot exceed MAX_SQL_SOCKS(%d)", kMaxSqlSocks);
    return fail(inst);
  }
  if (!is_driver_name(sql->sql_driver)) {
    log_line(L_ERR, "instantiate", "\"%s\" is NOT an SQL driver!", or_empty(sql->sql_driver));
    return fail(inst);
  }
  if (kModule.check_settings && !kModule.check_settings(config)) return fail(inst);
  // Made after the settings check, from the texts just parsed.
  inst->plans = new TemplatePlans(text_settings(config));
  if (!state_key_init(inst, KVTRadMlibMainConfig.password_seed)) {
    log_line(L_ERR, "instantiate", "no key for the challenge States");
    return fail(inst);
  }
  if (!load_driver(inst)) return fail(inst);

  log_line(L_INFO, "instantiate", "attempting to connect to %s@%s:%s/%s", or_empty(sql->sql_login),
           or_empty(sql->sql_server), or_empty(sql->sql_port), or_empty(sql->sql_db));
  if (pool_init(inst) < 0) return fail(inst);

  safe_set_adopt(inst);
  return 2;
}

}  // namespace

int instantiate(CONF_SECTION *cs, void **instance) noexcept {
  OTPSQL_INST *inst = nullptr;
  constexpr int kThrown = -2;
  // build answers 2 or -1, and on -1 it has already detached; only an exception, turned into -2 by
  // the boundary, leaves the cleanup to this function.
  int rc = at_c_boundary("instantiate", kThrown, [&] { return build(cs, instance, inst); });
  if (rc != kThrown) return rc;
  // Whatever was built before the failure goes, as on any failed step.
  if (inst) detach(inst);
  return -1;
}

int detach(void *instance) noexcept {
  auto *inst = static_cast<OTPSQL_INST *>(instance);
  if (!inst) return 0;
  if (inst->sqlpool) pool_free(inst);
  delete static_cast<TemplatePlans *>(inst->plans);
  inst->plans = nullptr;
  if (inst->config) {
    if (char *&name = xlat_name(inst)) {
      xlat_unregister(name, kModule.xlat, inst);
      free(name);
      name = nullptr;
    }
    safe_set_forget(inst);
    for (const CONF_PARSER *row = kModule.table; row->name; ++row)
      if (row->type == PW_TYPE_STRING_PTR) {
        char *&field = text_setting(inst->config, row);
        free(field);
        field = nullptr;
      }
    free(inst->config);
  }
  state_key_free(inst);
  free(inst);
  return 0;
}

}  // namespace kvt
