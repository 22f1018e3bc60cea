// The SQL expansion registered under the module section's name.
#include <cstring>

#include "mask.h"
#include "module_log.h"
#include "set_user.h"
#include "sql_pool.h"
#include "statement_run.h"

namespace kvt {
namespace {

// The expansion runs expansions of its own (the user name, the trace file's
// name, its statement), and a setting may call it again from there, directly
// or through another module's: a nesting this deep can only be such a loop,
// which would otherwise recurse until the stack ran out.
constexpr int kMaxNesting = 8;
thread_local int t_nesting = 0;

struct Nested {
  Nested() noexcept { ++t_nesting; }
  ~Nested() { --t_nesting; }
  Nested(const Nested &) = delete;
  Nested &operator=(const Nested &) = delete;
};

// Ends a select that found nothing usable.
size_t give_up(OTPSQL_INST *inst, SQLSOCK *sock, const char *why) {
  debug_line("xlat", "%s", why);
  inst->module->sql_finish_select_query(sock, sql_config(inst));
  pool_release_socket(inst, sock);
  return 0;
}

}  // namespace

size_t sql_xlat(OTPSQL_INST *inst, REQUEST *request, const char *fmt, char *out, size_t outlen) {
  if (t_nesting >= kMaxNesting) {
    log_line(L_ERR, "xlat", "nested more than %d deep: does sql_user_name or sqltracefile call the SQL expansion?",
             kMaxNesting);
    return 0;
  }
  Nested nested;
  debug_line("xlat", "xlat");
  char user[kMaxUserName];
  set_user(inst, request, user);

  char statement[kMaxStatement];
  if (radius_xlat(statement, sizeof statement, fmt, request, kModule.escape) == 0) {
    log_line(L_ERR, "xlat", "xlat failed");
    return 0;
  }
  SQLSOCK *sock = pool_get_socket(inst);
  if (!sock) return 0;
  pool_query_log(request, inst, statement);
  if (pool_select_query(sock, inst, statement) != 0) {
    const char *error = inst->module->sql_error(sock, sql_config(inst));
    log_line(L_ERR, "xlat", "database query error, %s: %s", mask_statement(statement).c_str(),
             mask_database_error(error ? error : "").c_str());
    pool_release_socket(inst, sock);
    return 0;
  }
  if (pool_fetch_row(sock, inst) != 0) return give_up(inst, sock, "database fetch error");
  if (!sock->row) return give_up(inst, sock, "no data");
  if (!sock->row[0]) return give_up(inst, sock, "row[0] is NULL");
  size_t len = strlen(sock->row[0]);
  if (len >= outlen) return give_up(inst, sock, "insufficient string space");
  memcpy(out, sock->row[0], len + 1);
  debug_line("xlat", "xlat finished");
  inst->module->sql_finish_select_query(sock, sql_config(inst));
  pool_release_socket(inst, sock);
  return len;
}

}  // namespace kvt
