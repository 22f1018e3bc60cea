// The Oracle client stand-in's handles and the helpers its calls share.
#ifndef KVT_STANDIN_OCI_HANDLES_H
#define KVT_STANDIN_OCI_HANDLES_H

#include "oci.h"

#include "kvt_sqlite_core.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#define OCI_API extern "C" __attribute__((visibility("default")))

namespace oci_standin {

// Every handle begins with its kind, so that a handle given as the wrong
// type is refused instead of being used.
enum class Kind : ub4 { Env = 0x0c1e0001, Error, Svc, Stmt, Param };

// One logon: the SQLite connection and what the server side knows of it.
struct Session {
  sqlite3 *db = nullptr;
  bool lost = false;                 // dropped by the server: every later call answers ORA-03114
  bool ended = false;                // logged off
  std::atomic<bool> broken{false};  // OCIBreak: the running call stops
  ~Session() { sqlite3_close_v2(db); }
};

// Record codes with fixed meanings.
constexpr int kRefusedLogon = 1017;
constexpr int kNoDatabase = 12154;
constexpr int kNotConnected = 3114;
constexpr int kCancelled = 1013;
constexpr int kNoData = 1403;
constexpr int kValueCut = 1406;
constexpr int kZeroIterations = 24333;
constexpr int kNotPrepared = 24337;
constexpr int kNotExecuted = 24338;
constexpr int kOutOfSequence = 1002;
constexpr int kBadAttribute = 24315;
constexpr int kNoParameter = 24334;
constexpr int kBadDefine = 3115;
constexpr int kInvalidStatement = 900;

// Sets the error record to "ORA-nnnnn: text", with detail in brackets when given.
// Returns OCI_ERROR, the result of a call that failed with it.
sword Fail(OCIError *err, int code, const std::string &detail = "");

// The record of a failed SQLite call. Returns OCI_ERROR.
sword FailSqlite(OCIError *err, sqlite3 *db, int rc);

void ClearError(OCIError *err);

// What an armed switch does to one call (see oci_switches.h).
enum class Armed { None, Fail, Warn };
Armed TakeArmed(const char *call, int *code);

// A failure the switch armed: the lost-connection codes drop the session.
// Returns OCI_ERROR.
sword FailArmed(Session *session, OCIError *err, int code);

// Seconds every execution takes beyond its work.
int SlowSeconds();

}  // namespace oci_standin

struct OCIEnv {
  oci_standin::Kind kind = oci_standin::Kind::Env;
  static constexpr oci_standin::Kind kKind = oci_standin::Kind::Env;
};

struct OCIError {
  oci_standin::Kind kind = oci_standin::Kind::Error;
  static constexpr oci_standin::Kind kKind = oci_standin::Kind::Error;
  int code = 0;  // 0: no record
  std::string text;
};

struct OCISvcCtx {
  oci_standin::Kind kind = oci_standin::Kind::Svc;
  static constexpr oci_standin::Kind kKind = oci_standin::Kind::Svc;
  std::shared_ptr<oci_standin::Session> session;
};

struct OCIParam {
  oci_standin::Kind kind = oci_standin::Kind::Param;
  static constexpr oci_standin::Kind kKind = oci_standin::Kind::Param;
  ub2 type = SQLT_CHR;
  ub2 size = 0;
};

struct OCIDefine {
  char *buffer;
  sb4 size;
  sb2 *indicator;
  ub2 *length;
};

struct OCIStmt {
  oci_standin::Kind kind = oci_standin::Kind::Stmt;
  static constexpr oci_standin::Kind kKind = oci_standin::Kind::Stmt;
  std::string text;                               // the prepared text
  std::shared_ptr<oci_standin::Session> session;  // of the last execution
  sqlite3_stmt *stmt = nullptr;
  bool executed = false;
  bool select = false;
  bool row_pending = false;  // a stepped row not yet fetched
  bool at_end = false;
  ub4 row_count = 0;
  std::vector<OCIParam> params;
  std::map<ub4, OCIDefine> defines;
  ~OCIStmt() { sqlite3_finalize(stmt); }  // before the session it belongs to
};

namespace oci_standin {

// The handle p as a T, or nullptr when it is missing or of another kind.
template <typename T>
T *As(const void *p) {
  auto *t = static_cast<T *>(const_cast<void *>(p));
  return t != nullptr && t->kind == T::kKind ? t : nullptr;
}

}  // namespace oci_standin

#endif
