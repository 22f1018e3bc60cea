// Environments, handles and error records of the Oracle client stand-in.
#include "oci_handles.h"

#include <cstring>
#include <new>

using namespace oci_standin;

// Sets *envp to null before any refusal, so a caller never keeps a stale pointer. An armed "env"
// switch stops creation only when its code is a failure code; a warning code lets the environment
// be created with OCI_SUCCESS.
OCI_API sword OCIEnvCreate(OCIEnv **envp, ub4 /*mode*/, void *ctxp, void *(*malocfp)(void *, size_t),
                           void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *),
                           size_t /*xtramem_sz*/, void **usrmempp) {
  if (envp == nullptr) return OCI_INVALID_HANDLE;
  *envp = nullptr;
  // Callers' memory callbacks and extra memory are not offered.
  if (ctxp != nullptr || malocfp != nullptr || ralocfp != nullptr || mfreefp != nullptr || usrmempp != nullptr)
    return OCI_ERROR;
  int code = 0;
  if (TakeArmed("env", &code) == Armed::Fail) return OCI_ERROR;
  *envp = new (std::nothrow) OCIEnv;
  return *envp != nullptr ? OCI_SUCCESS : OCI_ERROR;
}

OCI_API sword OCIHandleAlloc(const void *parenth, void **hndlpp, ub4 type, size_t /*xtramem_sz*/,
                             void ** /*usrmempp*/) {
  if (hndlpp == nullptr) return OCI_INVALID_HANDLE;
  *hndlpp = nullptr;
  // The parent must be an environment. The kind check in As refuses any other handle, so an error
  // handle cannot serve as parent.
  if (As<OCIEnv>(parenth) == nullptr) return OCI_INVALID_HANDLE;
  // Only error and statement handles are allocated here. Service contexts come from OCILogon, and
  // any other type is refused with *hndlpp left null.
  switch (type) {
    case OCI_HTYPE_ERROR: *hndlpp = new (std::nothrow) OCIError; break;
    case OCI_HTYPE_STMT: *hndlpp = new (std::nothrow) OCIStmt; break;
    default: return OCI_INVALID_HANDLE;
  }
  return *hndlpp != nullptr ? OCI_SUCCESS : OCI_ERROR;
}

OCI_API sword OCIHandleFree(void *hndlp, ub4 type) {
  switch (type) {
    case OCI_HTYPE_ENV:
      // The handle's kind must match type. Freeing a statement as an error handle returns
      // OCI_INVALID_HANDLE and deletes nothing.
      if (OCIEnv *env = As<OCIEnv>(hndlp)) return delete env, OCI_SUCCESS;
      break;
    case OCI_HTYPE_ERROR:
      if (OCIError *err = As<OCIError>(hndlp)) return delete err, OCI_SUCCESS;
      break;
    case OCI_HTYPE_STMT:
      // Deleting a statement finalizes its SQLite statement before its shared reference to the
      // session is released.
      if (OCIStmt *stmt = As<OCIStmt>(hndlp)) return delete stmt, OCI_SUCCESS;
      break;
    default: break;
  }
  return OCI_INVALID_HANDLE;
}

OCI_API sword OCIErrorGet(void *hndlp, ub4 recordno, OraText * /*sqlstate*/, sb4 *errcodep, OraText *bufp,
                          ub4 bufsiz, ub4 type) {
  OCIError *err = type == OCI_HTYPE_ERROR ? As<OCIError>(hndlp) : nullptr;
  if (err == nullptr) return OCI_INVALID_HANDLE;
  // Each error handle holds at most one record, numbered 1, and code 0 means none. Any other
  // recordno, or an empty handle, answers OCI_NO_DATA with *errcodep set to 0.
  const bool has_record = recordno == 1 && err->code != 0;
  if (errcodep != nullptr) *errcodep = has_record ? err->code : 0;
  if (bufp != nullptr && bufsiz > 0) {
    // The text is cut to bufsiz - 1 bytes to leave room for the NUL. For example, a 20-byte text
    // into bufsiz 10 copies 9 bytes. With no record the buffer gets an empty string.
    const size_t n = has_record ? std::min<size_t>(err->text.size(), bufsiz - 1) : 0;
    std::memcpy(bufp, err->text.data(), n);
    bufp[n] = '\0';
  }
  return has_record ? OCI_SUCCESS : OCI_NO_DATA;
}
