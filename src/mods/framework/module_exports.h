// The exported C functions of a module: thin wrappers that give the shared
// framework the module's own names (otp_..., double_...). Expand once in
// each module with its prefix.
#ifndef KVT_MODULE_EXPORTS_H
#define KVT_MODULE_EXPORTS_H

#include "c_boundary.h"
#include "escape.h"
#include "instance.h"
#include "otp_generator.h"
#include "set_user.h"
#include "sql_pool.h"
#include "stage_boundary.h"

// extern "C" keeps the exported names unmangled, and default visibility keeps them exported even
// when the library is built with hidden symbols. In the macro below, instantiate and detach are
// called directly because they are noexcept. Every other function returns a fixed value when an
// exception is caught: -1 for set_user, init_socketpool, query, select_query and fetch_row; 0 for
// xlat and release_socket; 1 for close_socket; a null socket for get_socket. xlat's last, unnamed
// escape parameter is ignored. Functions that return void only log the caught exception.
#define KVT_EXPORT extern "C" __attribute__((visibility("default")))

// Each body runs at the C boundary: an exception becomes the call's failure
// value and an error line.
#define KVT_FRAMEWORK_EXPORTS(P)                                                                                 \
  KVT_EXPORT int P##_instantiate(CONF_SECTION *cs, void **instance) { return kvt::instantiate(cs, instance); }     \
  KVT_EXPORT int P##_detach(void *instance) { return kvt::detach(instance); }                                      \
  KVT_EXPORT size_t P##_escape_func(char *out, size_t outlen, const char *in) {                                    \
    return kvt::escape(out, outlen, in);                                                                           \
  }                                                                                                                \
  KVT_EXPORT int P##_set_user(void *instance, REQUEST *request, char *out) {                                       \
    return kvt::at_c_boundary("set_user", -1,                                                                      \
                              [&] { return kvt::set_user(static_cast<OTPSQL_INST *>(instance), request, out); });   \
  }                                                                                                                \
  KVT_EXPORT size_t P##_xlat(void *instance, REQUEST *request, char *fmt, char *out, size_t outlen,                \
                             RADIUS_ESCAPE_STRING) {                                                               \
    return kvt::at_c_boundary_releasing("xlat", size_t{0}, [&] {                                                   \
      return kvt::sql_xlat(static_cast<OTPSQL_INST *>(instance), request, fmt, out, outlen);                       \
    });                                                                                                            \
  }                                                                                                                \
  KVT_EXPORT int P##_init_socketpool(OTPSQL_INST *inst) {                                                          \
    return kvt::at_c_boundary("init_socketpool", -1, [&] { return kvt::pool_init(inst); });                        \
  }                                                                                                                \
  KVT_EXPORT void P##_poolfree(OTPSQL_INST *inst) {                                                                \
    kvt::at_c_boundary("poolfree", [&] { kvt::pool_free(inst); });                                                 \
  }                                                                                                                \
  KVT_EXPORT int P##_close_socket(OTPSQL_INST *inst, SQLSOCK *sock) {                                              \
    return kvt::at_c_boundary("close_socket", 1, [&] { return kvt::pool_close_socket(inst, sock); });              \
  }                                                                                                                \
  KVT_EXPORT SQLSOCK *P##_get_socket(OTPSQL_INST *inst) {                                                          \
    return kvt::at_c_boundary("get_socket", static_cast<SQLSOCK *>(nullptr),                                       \
                              [&] { return kvt::pool_get_socket(inst); });                                         \
  }                                                                                                                \
  KVT_EXPORT int P##_release_socket(OTPSQL_INST *inst, SQLSOCK *sock) {                                            \
    return kvt::at_c_boundary("release_socket", 0, [&] { return kvt::pool_release_socket(inst, sock); });          \
  }                                                                                                                \
  KVT_EXPORT int P##_query(SQLSOCK *sock, OTPSQL_INST *inst, char *statement) {                                    \
    return kvt::at_c_boundary("query", -1, [&] { return kvt::pool_query(sock, inst, statement); });                \
  }                                                                                                                \
  KVT_EXPORT int P##_select_query(SQLSOCK *sock, OTPSQL_INST *inst, char *statement) {                             \
    return kvt::at_c_boundary("select_query", -1, [&] { return kvt::pool_select_query(sock, inst, statement); });  \
  }                                                                                                                \
  KVT_EXPORT int P##_fetch_row(SQLSOCK *sock, OTPSQL_INST *inst) {                                                 \
    return kvt::at_c_boundary("fetch_row", -1, [&] { return kvt::pool_fetch_row(sock, inst); });                   \
  }                                                                                                                \
  KVT_EXPORT void P##_query_log(REQUEST *request, OTPSQL_INST *inst, char *statement) {                            \
    kvt::at_c_boundary("query_log", [&] { kvt::pool_query_log(request, inst, statement); });                       \
  }                                                                                                                \
  KVT_EXPORT void P##_get_random(char *out, size_t length, int kind) {                                             \
    kvt::at_c_boundary("get_random", [&] { kvt::otp_get_random(out, length, kind); });                             \
  }

#endif
