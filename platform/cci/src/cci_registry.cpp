// Handles, codes, messages and test switches of the CUBRID CCI stand-in.
#include "cci_handles.h"

#include "cci_switches.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace cci_standin {

namespace {

struct Message {
  int code;
  const char *text;
};

// MessageOf looks codes up here; a code missing from this table is printed as "Error <code>".
constexpr Message kMessages[] = {
    {CAS_ER_COMMUNICATION, "Cannot communicate with the broker"},
    {CAS_ER_CONNECTION_CLOSED, "The broker closed the connection"},
    {CCI_ER_DBMS, "Database error"},
    {CCI_ER_CON_HANDLE, "Invalid connection handle"},
    {CCI_ER_REQ_HANDLE, "Invalid request handle"},
    {CCI_ER_NO_MORE_DATA, "No more data"},
    {CCI_ER_TYPE_CONVERSION, "Type conversion error"},
    {CCI_ER_NO_ROW, "No row fetched"},
    {CCI_ER_COLUMN_INDEX, "Column index is out of range"},
    {CCI_ER_CONNECT, "Cannot connect to the database"},
    {CCI_ER_INVALID_CHARSET, "Unknown character set"},
    {CCI_ER_LOGIN, "Incorrect or missing password"},
    {CCI_ER_SYNTAX, "Syntax error"},
    {CCI_ER_UNKNOWN_TABLE, "Unknown table"},
    {CCI_ER_UNKNOWN_COLUMN, "Unknown column"},
    {CCI_ER_NOT_NULL, "NOT NULL constraint violated"},
    {CCI_ER_UNIQUE, "Operation would have caused one or more unique constraint violations"},
    {CCI_ER_LOCK_TIMEOUT, "Lock timeout"},
};

struct KindCode {
  kvt_sqlite_core::Failure kind;
  int code;
};
// SqliteError maps SQLite failure kinds to codes through this table; a kind not listed becomes
// CCI_ER_DBMS.
constexpr KindCode kKindCodes[] = {
    {kvt_sqlite_core::Failure::NoTable, CCI_ER_UNKNOWN_TABLE},
    {kvt_sqlite_core::Failure::NoColumn, CCI_ER_UNKNOWN_COLUMN},
    {kvt_sqlite_core::Failure::Syntax, CCI_ER_SYNTAX},
    {kvt_sqlite_core::Failure::Unique, CCI_ER_UNIQUE},
    {kvt_sqlite_core::Failure::NotNull, CCI_ER_NOT_NULL},
    {kvt_sqlite_core::Failure::Busy, CCI_ER_LOCK_TIMEOUT},
};

// An armed failure with one of these codes marks the connection lost.
constexpr int kLostCodes[] = {CAS_ER_COMMUNICATION, CAS_ER_CONNECTION_CLOSED};

// A function-local static, so the switches are built, and KVT_CCI_FAIL is read, at the first call
// that consults them.
kvt_sqlite_core::FailSwitches &Switches() {
  static kvt_sqlite_core::FailSwitches switches(CCI_SWITCH_FAIL_ENV);
  return switches;
}

// The message of a code into buf ("" for codes of 0 and above).
void MessageOf(int code, char *buf, size_t size) {
  // err_buf is filled for failures only; a non-negative code yields an empty message.
  if (code >= 0) {
    buf[0] = '\0';
    return;
  }
  const auto *row = std::ranges::find(kMessages, code, &Message::code);
  if (row != std::end(kMessages))
    std::snprintf(buf, size, "%s", row->text);
  else
    std::snprintf(buf, size, "Error %d", code);
}

}  // namespace

Connection *Registry::FindConnection(int handle) {
  auto it = connections.find(handle);
  return it != connections.end() ? it->second.get() : nullptr;
}

Request *Registry::FindRequest(int handle) {
  auto it = requests.find(handle);
  return it != requests.end() ? it->second.get() : nullptr;
}

Registry &Handles() {
  static Registry registry;
  return registry;
}

// Without a record, only the code is returned. With a detail the message becomes, for example,
// "Cannot connect to the database (no broker)", cut to fit the 1024-byte err_msg.
int SetError(T_CCI_ERROR *err, int code, const std::string &detail) {
  if (err == nullptr) return code;
  err->err_code = code;
  MessageOf(code, err->err_msg, sizeof err->err_msg);
  if (!detail.empty()) {
    const size_t used = std::strlen(err->err_msg);
    std::snprintf(err->err_msg + used, sizeof err->err_msg - used, " (%s)", detail.c_str());
  }
  return code;
}

int SqliteError(T_CCI_ERROR *err, sqlite3 *db, int rc) {
  const auto kind = kvt_sqlite_core::Classify(db, rc);
  const auto *row = std::ranges::find(kKindCodes, kind, &KindCode::kind);
  // SQLite's own message for db is appended in brackets after the mapped code's message.
  return SetError(err, row != std::end(kKindCodes) ? row->code : CCI_ER_DBMS, sqlite3_errmsg(db));
}

int TakeArmed(const char *call, Connection *con, T_CCI_ERROR *err) {
  int code = 0;
  // When nothing is armed for call, the call goes on: the result is 0 and err is left untouched.
  if (!Switches().Take(call, &code)) return 0;
  // The armed call returns its own code, for example CAS_ER_CONNECTION_CLOSED. Every later call on
  // con then gets CAS_ER_COMMUNICATION from CheckConnection.
  if (con != nullptr && std::ranges::find(kLostCodes, code) != std::end(kLostCodes)) con->lost = true;
  return SetError(err, code);
}

int CheckConnection(Connection *con, T_CCI_ERROR *err) {
  // FindConnection returns null for an unknown handle; this is where that becomes
  // CCI_ER_CON_HANDLE.
  if (con == nullptr) return SetError(err, CCI_ER_CON_HANDLE);
  if (con->lost) return SetError(err, CAS_ER_COMMUNICATION);
  return 0;
}

}  // namespace cci_standin

CCI_API int cci_get_err_msg(int err_code, char *buf, int bufsize) {
  // The size is checked before the cast, since a negative bufsize would otherwise become a huge
  // size_t.
  if (buf == nullptr || bufsize <= 0) return -1;
  cci_standin::MessageOf(err_code, buf, static_cast<size_t>(bufsize));
  return 0;
}

CCI_API void cci_switch_fail(const char *call, int code, int count) {
  // A NULL call name arms nothing.
  if (call != nullptr) cci_standin::Switches().Arm(call, code, count);
}

CCI_API void cci_switch_reset(void) { cci_standin::Switches().Reset(); }
