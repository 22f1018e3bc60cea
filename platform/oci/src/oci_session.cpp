// Logons of the Oracle client stand-in: one SQLite connection each.
#include "oci_handles.h"

#include <new>

using namespace oci_standin;

namespace {

// Lets OCIBreak stop a running SQLite statement.
int Broken(void *session) { return static_cast<Session *>(session)->broken.load() ? 1 : 0; }

constexpr int kProgressSteps = 1000;

}  // namespace

OCI_API sword OCILogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
                       ub4 uname_len, const OraText * /*password*/, ub4 /*passwd_len*/, const OraText *dbname,
                       ub4 dbname_len) {
  if (As<OCIEnv>(envhp) == nullptr || As<OCIError>(errhp) == nullptr || svchp == nullptr) return OCI_INVALID_HANDLE;
  *svchp = nullptr;
  ClearError(errhp);
  int code = 0;
  if (TakeArmed("logon", &code) == Armed::Fail) return Fail(errhp, code);
  if (username == nullptr || uname_len == 0) return Fail(errhp, kRefusedLogon);
  if (dbname == nullptr || dbname_len == 0) return Fail(errhp, kNoDatabase);
  const std::string path(reinterpret_cast<const char *>(dbname), dbname_len);
  auto session = std::make_shared<Session>();
  std::string error;
  session->db = kvt_sqlite_core::OpenDatabase(path, &error);
  if (session->db == nullptr) return Fail(errhp, kNoDatabase, error);
  sqlite3_progress_handler(session->db, kProgressSteps, Broken, session.get());
  // The one-row table every Oracle session has.
  kvt_sqlite_core::Exec(session->db, "CREATE TEMP VIEW IF NOT EXISTS dual AS SELECT 'X' AS dummy");
  auto *svc = new (std::nothrow) OCISvcCtx;
  if (svc == nullptr) return Fail(errhp, kNoDatabase, "out of memory");
  svc->session = std::move(session);
  *svchp = svc;
  return OCI_SUCCESS;
}

OCI_API sword OCILogoff(OCISvcCtx *svchp, OCIError *errhp) {
  if (As<OCISvcCtx>(svchp) == nullptr || As<OCIError>(errhp) == nullptr) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  Session &session = *svchp->session;
  const bool lost = session.lost;
  session.ended = true;
  // A transaction left open ends without its changes; statements that still
  // hold the session keep it until they are freed.
  if (!sqlite3_get_autocommit(session.db)) kvt_sqlite_core::Exec(session.db, "ROLLBACK");
  delete svchp;
  return lost ? Fail(errhp, kNotConnected) : OCI_SUCCESS;
}

OCI_API sword OCIBreak(void *hndlp, OCIError * /*errhp*/) {
  // Runs in signal handlers: no allocation, no lock, one atomic store.
  OCISvcCtx *svc = As<OCISvcCtx>(hndlp);
  if (svc == nullptr || svc->session == nullptr) return OCI_INVALID_HANDLE;
  svc->session->broken.store(true);
  return OCI_SUCCESS;
}
