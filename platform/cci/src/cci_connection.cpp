// Connections of the CUBRID CCI stand-in: one SQLite connection each.
#include "cci_handles.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

using namespace cci_standin;

namespace {

// Only these exact names are accepted; the match is case-sensitive, so "UTF-8" in capitals fails
// with CCI_ER_INVALID_CHARSET.
constexpr std::string_view kCharsets[] = {"utf-8", "euc-kr", "iso-8859-1"};

}  // namespace

// The password is ignored. The connection gets a handle only after SQLite opens the file; on a
// failed open the unique_ptr frees it and nothing is registered. Connections and requests draw
// their handles from the same counter.
CCI_API int cci_connect_ex(const char *ip, int port, const char *db_name, const char *db_user,
                           const char * /*dbpasswd*/, T_CCI_ERROR *err_buf) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  // The armed failure comes before any argument check, so a test can fail a connect even when its
  // arguments are good. No connection exists yet, so a lost-connection code here marks nothing as
  // lost.
  if (int code = TakeArmed("connect", nullptr, err_buf); code != 0) return code;
  // The broker address is checked for form only: a non-empty host and a port from 1 to 65535.
  if (ip == nullptr || ip[0] == '\0' || port <= 0 || port > 65535) return SetError(err_buf, CCI_ER_CONNECT, "no broker");
  if (db_user == nullptr || db_user[0] == '\0') return SetError(err_buf, CCI_ER_LOGIN);
  if (db_name == nullptr) return SetError(err_buf, CCI_ER_CONNECT);
  auto con = std::make_unique<Connection>();
  std::string error;
  con->db = kvt_sqlite_core::OpenDatabase(db_name, &error);
  if (con->db == nullptr) return SetError(err_buf, CCI_ER_CONNECT, error);
  const int handle = handles.next++;
  handles.connections[handle] = std::move(con);
  return handle;
}

CCI_API int cci_get_db_version(int con_handle, char *out_buf, int buf_size) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  Connection *con = handles.FindConnection(con_handle);
  if (int code = CheckConnection(con, nullptr); code != 0) return code;
  // The lost check runs before the switch, so a dropped connection answers CAS_ER_COMMUNICATION
  // without using up an armed "version" failure.
  if (int code = TakeArmed("version", con, nullptr); code != 0) return code;
  // With out_buf NULL or buf_size 0 nothing is written, yet the call still answers 0. snprintf
  // cuts the text to buf_size and terminates it.
  if (out_buf != nullptr && buf_size > 0)
    std::snprintf(out_buf, static_cast<size_t>(buf_size), "11.2.0 stand-in (SQLite %s)", sqlite3_libversion());
  return 0;
}

CCI_API int cci_set_charset(int con_handle, const char *charset) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  Connection *con = handles.FindConnection(con_handle);
  if (int code = CheckConnection(con, nullptr); code != 0) return code;
  if (int code = TakeArmed("charset", con, nullptr); code != 0) return code;
  if (charset == nullptr || std::ranges::find(kCharsets, std::string_view(charset)) == std::end(kCharsets))
    return CCI_ER_INVALID_CHARSET;
  // The name is only validated; nothing is stored on the connection.
  return 0;  // SQLite keeps UTF-8 texts
}

CCI_API int cci_end_tran(int con_handle, char type, T_CCI_ERROR *err_buf) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  Connection *con = handles.FindConnection(con_handle);
  if (int code = CheckConnection(con, err_buf); code != 0) return code;
  const bool commit = type == CCI_TRAN_COMMIT;
  // Any type other than commit or rollback fails before the switches are consulted. A rollback
  // consults the "rollback" switch, not "commit".
  if (!commit && type != CCI_TRAN_ROLLBACK) return SetError(err_buf, CCI_ER_DBMS, "unknown transaction end");
  if (int code = TakeArmed(commit ? "commit" : "rollback", con, err_buf); code != 0) return code;
  // In autocommit mode no BEGIN has run (cci_execute opens one), so there is nothing to end and
  // the call succeeds.
  if (sqlite3_get_autocommit(con->db)) return 0;
  const int rc = kvt_sqlite_core::Exec(con->db, commit ? "COMMIT" : "ROLLBACK");
  return rc == SQLITE_OK ? 0 : SqliteError(err_buf, con->db, rc);
}

CCI_API int cci_disconnect(int con_handle, T_CCI_ERROR *err_buf) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  auto it = handles.connections.find(con_handle);
  if (it == handles.connections.end()) return SetError(err_buf, CCI_ER_CON_HANDLE);
  // The connection's requests are erased first, so their statements are finalized before the
  // Connection destructor closes SQLite. There is no CheckConnection here, so a lost connection
  // can still be disconnected. The result of ROLLBACK is ignored.
  std::erase_if(handles.requests, [&](const auto &entry) { return entry.second->con == con_handle; });
  if (!sqlite3_get_autocommit(it->second->db)) kvt_sqlite_core::Exec(it->second->db, "ROLLBACK");
  handles.connections.erase(it);
  return 0;
}

CCI_API int cci_row_count(int con_handle, int *row_count, T_CCI_ERROR *err_buf) {
  Registry &handles = Handles();
  std::lock_guard lock(handles.mutex);
  Connection *con = handles.FindConnection(con_handle);
  if (int code = CheckConnection(con, err_buf); code != 0) return code;
  // This is the count the last successful cci_execute stored: the rows read for a select, or
  // sqlite3_changes otherwise. It is 0 before any execute.
  if (row_count != nullptr) *row_count = con->row_count;
  return 0;
}
