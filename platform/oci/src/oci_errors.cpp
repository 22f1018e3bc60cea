// Error records of the Oracle client stand-in: numbers and their texts.
#include "oci_handles.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace oci_standin {

namespace {

struct Text {
  int code;
  const char *text;
};

// Fail looks a code up here by linear search. A code not listed gets the text "simulated failure".
constexpr Text kTexts[] = {
    {1, "unique constraint violated"},
    {54, "resource busy and acquire with NOWAIT specified or timeout expired"},
    {900, "invalid SQL statement"},
    {904, "invalid identifier"},
    {942, "table or view does not exist"},
    {1002, "fetch out of sequence"},
    {1013, "user requested cancel of current operation"},
    {1017, "invalid username/password; logon denied"},
    {1400, "cannot insert NULL"},
    {1403, "no data found"},
    {1406, "fetched column value was truncated"},
    {3113, "end-of-file on communication channel"},
    {3114, "not connected to ORACLE"},
    {3115, "unsupported network datatype or representation"},
    {3135, "connection lost contact"},
    {12154, "TNS:could not resolve the connect identifier specified"},
    {24315, "illegal attribute type"},
    {24333, "zero iteration count"},
    {24334, "no descriptor for this position"},
    {24337, "statement handle not prepared"},
    {24338, "statement handle not executed"},
    {24347, "Warning of a NULL column in an aggregate function"},
};

// Record numbers of the kinds of SQLite failure.
struct KindCode {
  kvt_sqlite_core::Failure kind;
  int code;
};
// Maps each classified SQLite failure to its record number. A kind not listed falls back to
// kInvalidStatement (900) in FailSqlite, and Interrupted becomes kCancelled (1013), the same code
// a broken slow wait gives.
constexpr KindCode kKindCodes[] = {
    {kvt_sqlite_core::Failure::NoTable, 942},   {kvt_sqlite_core::Failure::NoColumn, 904},
    {kvt_sqlite_core::Failure::Syntax, 900},    {kvt_sqlite_core::Failure::Unique, 1},
    {kvt_sqlite_core::Failure::NotNull, 1400},  {kvt_sqlite_core::Failure::Busy, 54},
    {kvt_sqlite_core::Failure::Interrupted, kCancelled},
};

}  // namespace

// Returns OCI_ERROR even with a null err, so callers can return its result directly.
sword Fail(OCIError *err, int code, const std::string &detail) {
  if (err == nullptr) return OCI_ERROR;
  const auto *row = std::ranges::find(kTexts, code, &Text::code);
  char head[96];
  // %05d pads the number: 54 gives "ORA-00054", 12154 gives "ORA-12154". snprintf truncates a
  // header longer than 96 bytes instead of overrunning head.
  std::snprintf(head, sizeof head, "ORA-%05d: %s", code, row != std::end(kTexts) ? row->text : "simulated failure");
  err->code = code;
  err->text = head;
  // For example, "ORA-00942: table or view does not exist (no such table: t)".
  if (!detail.empty()) err->text += " (" + detail + ")";
  return OCI_ERROR;
}

sword FailSqlite(OCIError *err, sqlite3 *db, int rc) {
  const auto kind = kvt_sqlite_core::Classify(db, rc);
  const auto *row = std::ranges::find(kKindCodes, kind, &KindCode::kind);
  // Reads sqlite3_errmsg right after the failing call, so the detail describes that call.
  return Fail(err, row != std::end(kKindCodes) ? row->code : kInvalidStatement, sqlite3_errmsg(db));
}

void ClearError(OCIError *err) {
  if (err == nullptr) return;
  // Code 0 is what OCIErrorGet reads as "no record".
  err->code = 0;
  err->text.clear();
}

}  // namespace oci_standin
