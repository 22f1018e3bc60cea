// Statements of the Oracle client stand-in: prepare, execute, describe,
// define and fetch over SQLite.
#include "oci_handles.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>

using namespace oci_standin;

namespace {

// Declared type words and what a column's parameter reports for them.
struct TypeRow {
  std::string_view word;
  ub2 type;
  ub2 size;    // data size when the declaration gives none
  bool sized;  // the declaration's first number is the data size
};
// Searched by exact match on the word ParseDeclType extracts. An unlisted word, or no declaration,
// falls to kDefaultType, a 4000-byte character column.
constexpr TypeRow kTypes[] = {
    {"VARCHAR2", SQLT_CHR, 4000, true}, {"NVARCHAR2", SQLT_CHR, 4000, true}, {"VARCHAR", SQLT_CHR, 4000, true},
    {"CHAR", SQLT_AFC, 1, true},        {"NCHAR", SQLT_AFC, 1, true},        {"NUMBER", SQLT_NUM, 22, false},
    {"INTEGER", SQLT_NUM, 22, false},   {"INT", SQLT_NUM, 22, false},        {"SMALLINT", SQLT_NUM, 22, false},
    {"DECIMAL", SQLT_NUM, 22, false},   {"NUMERIC", SQLT_NUM, 22, false},    {"FLOAT", SQLT_NUM, 22, false},
    {"REAL", SQLT_NUM, 22, false},      {"DOUBLE", SQLT_NUM, 22, false},     {"DATE", SQLT_DAT, 7, false},
    {"RAW", SQLT_BIN, 2000, true},      {"LONG", SQLT_LNG, 0, false},        {"CLOB", SQLT_CLOB, 4000, false},
    {"BLOB", SQLT_BLOB, 4000, false},   {"TIMESTAMP", SQLT_TIMESTAMP, 11, false},
};
constexpr TypeRow kDefaultType{"", SQLT_CHR, 4000, true};
constexpr TypeRow kNumberType{"NUMBER", SQLT_NUM, 22, false};

// What column i of an executed select reports. A column without a declared
// type (an expression) is a NUMBER when its first value is a number.
OCIParam Describe(sqlite3_stmt *stmt, int i, bool has_row) {
  // For VARCHAR2(30), a parsed first number of 30 becomes the size; NUMBER(10,2) keeps 22 because
  // NUMBER is not sized.
  const kvt_sqlite_core::DeclType decl = kvt_sqlite_core::ParseDeclType(sqlite3_column_decltype(stmt, i));
  const auto *row = std::ranges::find(kTypes, std::string_view(decl.word), &TypeRow::word);
  TypeRow type = row != std::end(kTypes) ? *row : kDefaultType;
  // Only an undeclared column with a stepped row is sniffed. With no row it stays a 4000-byte
  // character column, so the same expression can describe differently on an empty result.
  if (decl.word.empty() && has_row) {
    const int value_type = sqlite3_column_type(stmt, i);
    if (value_type == SQLITE_INTEGER || value_type == SQLITE_FLOAT) type = kNumberType;
  }
  OCIParam param;
  param.type = type.type;
  // The size is clamped to 65535 to fit ub2. A sized type with no positive first number keeps its
  // default; for example, CHAR alone is 1 byte.
  param.size = type.sized && decl.first > 0 ? static_cast<ub2>(std::min(decl.first, 65535)) : type.size;
  return param;
}

// Forgets the last execution; the prepared text stays.
void ResetExecution(OCIStmt *stmt) {
  // sqlite3_finalize accepts a null statement, so a handle that was never executed resets the same
  // way.
  sqlite3_finalize(stmt->stmt);
  stmt->stmt = nullptr;
  stmt->executed = stmt->select = stmt->row_pending = stmt->at_end = false;
  stmt->row_count = 0;
  // Parameters handed out by OCIParamGet point into params and are no longer valid after this
  // clear.
  stmt->params.clear();
}

// Waits out the slow switch. Returns false when OCIBreak ended the wait.
bool WaitOutSlowSwitch(const Session &session) {
  using Clock = std::chrono::steady_clock;
  // With 0 seconds the loop is skipped, and only a break that arrived since the execution began
  // cancels.
  const auto end = Clock::now() + std::chrono::seconds(SlowSeconds());
  while (Clock::now() < end) {
    if (session.broken.load()) return false;
    // Polling every 10 ms means OCIBreak ends the wait within about that long.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A break that lands after the last poll still cancels.
  return !session.broken.load();
}

// When the switch armed a warning code, the work is already done; this records the code and turns
// success into OCI_SUCCESS_WITH_INFO.
sword Answer(OCIError *err, Armed armed, int code) {
  if (armed != Armed::Warn) return OCI_SUCCESS;
  Fail(err, code);
  return OCI_SUCCESS_WITH_INFO;
}

sword NoData(OCIStmt *stmt, OCIError *err) {
  // Marks the cursor exhausted, so later fetches answer OCI_NO_DATA without stepping. Record 1403
  // is left for OCIErrorGet.
  stmt->at_end = true;
  stmt->row_pending = false;
  sqlite3_reset(stmt->stmt);  // gives the read snapshot back
  Fail(err, kNoData);
  return OCI_NO_DATA;
}

sword ExecuteSelect(OCIStmt *stmt, OCIError *err) {
  sqlite3 *db = stmt->session->db;
  // The first row is stepped here to learn whether any exists and, for undeclared columns, their
  // value types. It stays pending so the first fetch returns it without stepping.
  const int rc = sqlite3_step(stmt->stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return FailSqlite(err, db, rc);
  stmt->row_pending = rc == SQLITE_ROW;
  for (int i = 0; i < sqlite3_column_count(stmt->stmt); ++i)
    stmt->params.push_back(Describe(stmt->stmt, i, stmt->row_pending));
  stmt->executed = true;
  // An empty result answers OCI_NO_DATA from execute itself, yet executed is set, so describing
  // and fetching still work.
  return stmt->row_pending ? OCI_SUCCESS : NoData(stmt, err);
}

sword ExecuteChange(OCIStmt *stmt, OCIError *err, ub4 iters, ub4 mode) {
  // A zero iteration count is refused before any transaction is opened.
  if (iters == 0) return Fail(err, kZeroIterations);
  sqlite3 *db = stmt->session->db;
  const bool commit = (mode & OCI_COMMIT_ON_SUCCESS) != 0;
  // Without a commit the change stays in a transaction of the session.
  if (!commit && sqlite3_get_autocommit(db)) kvt_sqlite_core::Exec(db, "BEGIN");
  int rc;
  // Any rows the statement yields are stepped past until SQLite reports done.
  while ((rc = sqlite3_step(stmt->stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return FailSqlite(err, db, rc);
  // sqlite3_changes counts rows of the last completed change: an UPDATE touching 3 rows gives 3
  // for OCI_ATTR_ROW_COUNT.
  stmt->row_count = static_cast<ub4>(sqlite3_changes(db));
  // With a commit asked and a transaction open from earlier uncommitted calls, that whole
  // transaction is committed. In autocommit mode the change already stands.
  if (commit && !sqlite3_get_autocommit(db) && (rc = kvt_sqlite_core::Exec(db, "COMMIT")) != SQLITE_OK)
    return FailSqlite(err, db, rc);
  stmt->executed = true;
  return OCI_SUCCESS;
}

// Copies the current row's value of column position into a define.
// Returns false when the value had to be cut to the buffer.
bool WriteDefine(sqlite3_stmt *stmt, ub4 position, const OCIDefine &def) {
  // Define positions start at 1 and SQLite columns at 0. A position beyond the result's columns
  // leaves the buffer untouched and counts as whole.
  const int column = static_cast<int>(position) - 1;
  if (column >= sqlite3_column_count(stmt)) return true;
  // A NULL sets indicator -1 and length 0 and writes nothing into the buffer.
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
    if (def.indicator != nullptr) *def.indicator = -1;
    if (def.length != nullptr) *def.length = 0;
    return true;
  }
  // sqlite3_column_text converts numbers to text, and column_bytes is read after it so the length
  // matches that text form.
  const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
  const auto length = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
  // One byte is kept for the NUL, and def.size is at least 1. For example, size 5 with "abcdefg"
  // copies "abcd", sets indicator 7 and length 4, and returns false.
  const size_t room = static_cast<size_t>(def.size) - 1;
  const size_t n = std::min(length, room);
  std::memcpy(def.buffer, text, n);
  def.buffer[n] = '\0';
  if (def.indicator != nullptr) *def.indicator = n < length ? static_cast<sb2>(std::min<size_t>(length, 32767)) : 0;
  if (def.length != nullptr) *def.length = static_cast<ub2>(std::min<size_t>(n, 65535));
  return n == length;
}

}  // namespace

OCI_API sword OCIStmtPrepare(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len, ub4 /*language*/,
                             ub4 /*mode*/) {
  if (As<OCIStmt>(stmtp) == nullptr || As<OCIError>(errhp) == nullptr) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  // Preparing drops the old execution and every define. The SQL is only compiled at execute, so
  // syntax errors surface from OCIStmtExecute.
  ResetExecution(stmtp);
  stmtp->defines.clear();
  stmtp->text.clear();
  // The text is cleared before this check, so a failed prepare leaves the handle unprepared and
  // execute then answers 24337.
  if (stmt == nullptr || stmt_len == 0) return Fail(errhp, kInvalidStatement);
  stmtp->text.assign(reinterpret_cast<const char *>(stmt), stmt_len);
  return OCI_SUCCESS;
}

OCI_API sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 /*rowoff*/,
                             const OCISnapshot * /*snap_in*/, OCISnapshot * /*snap_out*/, ub4 mode) {
  if (As<OCISvcCtx>(svchp) == nullptr || As<OCIStmt>(stmtp) == nullptr || As<OCIError>(errhp) == nullptr)
    return OCI_INVALID_HANDLE;
  ClearError(errhp);
  Session *session = svchp->session.get();
  session->broken = false;  // a break that came after the last call ended
  // A lost session refuses before the switch is consulted, so an armed count is not used up.
  if (session->lost) return Fail(errhp, kNotConnected);
  int code = 0;
  const Armed armed = TakeArmed("execute", &code);
  // A lost-connection code marks the session lost, and later executes and fetches on it answer
  // 3114.
  if (armed == Armed::Fail) return FailArmed(session, errhp, code);
  if (stmtp->text.empty()) return Fail(errhp, kNotPrepared);
  ResetExecution(stmtp);
  // The statement shares ownership of the session, which keeps the connection open after OCILogoff
  // until the statement is freed or executed elsewhere.
  stmtp->session = svchp->session;
  if (!WaitOutSlowSwitch(*session)) return Fail(errhp, kCancelled);
  // With a null tail pointer, SQLite compiles only the first statement of the text; the rest is
  // ignored.
  const int rc = sqlite3_prepare_v2(session->db, stmtp->text.c_str(), static_cast<int>(stmtp->text.size()),
                                    &stmtp->stmt, nullptr);
  if (rc != SQLITE_OK) return FailSqlite(errhp, session->db, rc);
  // Text holding only whitespace or comments compiles to no statement.
  if (stmtp->stmt == nullptr) return Fail(errhp, kInvalidStatement);
  stmtp->select = sqlite3_column_count(stmtp->stmt) > 0;
  const sword result = stmtp->select ? ExecuteSelect(stmtp, errhp) : ExecuteChange(stmtp, errhp, iters, mode);
  // Only a clean success can become a warning; a failed or no-data execution keeps its own answer.
  return result == OCI_SUCCESS ? Answer(errhp, armed, code) : result;
}

OCI_API sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                         OCIError *errhp) {
  if (attributep == nullptr) return OCI_INVALID_HANDLE;
  if (trghndltyp == OCI_HTYPE_STMT) {
    const OCIStmt *stmt = As<OCIStmt>(trgthndlp);
    if (stmt == nullptr) return OCI_INVALID_HANDLE;
    // For a select, ROW_COUNT is the number of rows fetched so far; for a change, it is the rows
    // changed. Before any execution it reads 0.
    if (attrtype != OCI_ATTR_PARAM_COUNT && attrtype != OCI_ATTR_ROW_COUNT) return Fail(errhp, kBadAttribute);
    if (attrtype == OCI_ATTR_PARAM_COUNT && !stmt->executed) return Fail(errhp, kNotExecuted);
    const ub4 value = attrtype == OCI_ATTR_PARAM_COUNT ? static_cast<ub4>(stmt->params.size()) : stmt->row_count;
    std::memcpy(attributep, &value, sizeof value);
    if (sizep != nullptr) *sizep = sizeof value;
    return OCI_SUCCESS;
  }
  if (trghndltyp == OCI_DTYPE_PARAM) {
    const OCIParam *param = As<OCIParam>(trgthndlp);
    if (param == nullptr) return OCI_INVALID_HANDLE;
    if (attrtype != OCI_ATTR_DATA_TYPE && attrtype != OCI_ATTR_DATA_SIZE) return Fail(errhp, kBadAttribute);
    // Parameter attributes are ub2 values, so 2 bytes are written.
    const ub2 value = attrtype == OCI_ATTR_DATA_TYPE ? param->type : param->size;
    std::memcpy(attributep, &value, sizeof value);
    if (sizep != nullptr) *sizep = sizeof value;
    return OCI_SUCCESS;
  }
  return OCI_INVALID_HANDLE;
}

OCI_API sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, ub4 pos) {
  OCIStmt *stmt = htype == OCI_HTYPE_STMT ? As<OCIStmt>(hndlp) : nullptr;
  if (stmt == nullptr || parmdpp == nullptr) return OCI_INVALID_HANDLE;
  if (!stmt->executed) return Fail(errhp, kNotExecuted);
  // Positions are 1-based: with 3 columns, positions 1 to 3 are valid, and 0 or 4 answer 24334.
  if (pos == 0 || pos > stmt->params.size()) return Fail(errhp, kNoParameter);
  *parmdpp = &stmt->params[pos - 1];
  return OCI_SUCCESS;
}

OCI_API sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, void *valuep,
                             sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 * /*rcodep*/, ub4 /*mode*/) {
  if (As<OCIStmt>(stmtp) == nullptr || defnpp == nullptr) return OCI_INVALID_HANDLE;
  // Only NUL-terminated string output is accepted, with room for at least the NUL.
  if (dty != SQLT_STR || valuep == nullptr || value_sz < 1 || position == 0) return Fail(errhp, kBadDefine);
  // Defining a position again replaces its buffers. Defines survive re-execution and are dropped
  // only by OCIStmtPrepare; the map makes fetch write them in position order.
  OCIDefine &def = stmtp->defines[position];
  def = {static_cast<char *>(valuep), value_sz, static_cast<sb2 *>(indp), rlenp};
  *defnpp = &def;
  return OCI_SUCCESS;
}

OCI_API sword OCIStmtFetch(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, ub4 /*mode*/) {
  if (As<OCIStmt>(stmtp) == nullptr || As<OCIError>(errhp) == nullptr) return OCI_INVALID_HANDLE;
  ClearError(errhp);
  if (!stmtp->executed) return Fail(errhp, kNotExecuted);
  Session *session = stmtp->session.get();
  // This is checked before the cancel branch, so even nrows 0 fails on a lost or logged-off
  // session.
  if (session->lost || session->ended) return Fail(errhp, kNotConnected);
  if (nrows == 0) {  // cancels the cursor
    sqlite3_reset(stmtp->stmt);
    stmtp->at_end = true;
    stmtp->row_pending = false;
    return OCI_SUCCESS;
  }
  int code = 0;
  const Armed armed = TakeArmed("fetch", &code);
  if (armed == Armed::Fail) return FailArmed(session, errhp, code);
  // The switch is consulted first, so an armed count is used up even by a call refused here.
  if (!stmtp->select || orientation != OCI_FETCH_NEXT || nrows != 1) return Fail(errhp, kOutOfSequence);
  if (stmtp->at_end) return NoData(stmtp, errhp);
  // The row stepped during execute is returned first, without stepping again.
  if (!stmtp->row_pending) {
    const int rc = sqlite3_step(stmtp->stmt);
    if (rc == SQLITE_DONE) return NoData(stmtp, errhp);
    if (rc != SQLITE_ROW) return FailSqlite(errhp, session->db, rc);
  }
  stmtp->row_pending = false;
  ++stmtp->row_count;
  bool whole = true;
  // Every define is written even after one is cut; placing whole on the right avoids
  // short-circuiting.
  for (const auto &[position, def] : stmtp->defines) whole = WriteDefine(stmtp->stmt, position, def) && whole;
  // Truncation answers 1406 and takes precedence over an armed warning, whose code is then not
  // recorded.
  if (!whole) {
    Fail(errhp, kValueCut);
    return OCI_SUCCESS_WITH_INFO;
  }
  return Answer(errhp, armed, code);
}
