/*
 * Opens the SQLite file that plays the database and sorts SQLite failures into Failure kinds.
 * OpenDatabase gives each new handle a busy timeout and WAL mode; Classify tries the extended
 * code, then the primary code, then the message text, so the most specific match wins.
 */
#include "kvt_sqlite_core.h"

#include <cstring>

namespace kvt_sqlite_core {

namespace {

// A statement that waits longer than this for another connection's lock fails as busy.
constexpr int kBusyTimeoutMs = 2000;

// Message fragments of SQLite errors that share one result code.
struct MessageKind {
  const char *fragment;
  Failure kind;
};
constexpr MessageKind kMessageKinds[] = {
    {"no such table", Failure::NoTable},
    {"no such column", Failure::NoColumn},
    {"syntax error", Failure::Syntax},
    {"incomplete input", Failure::Syntax},
};

}  // namespace

sqlite3 *OpenDatabase(const std::string &path, std::string *error) {
  sqlite3 *db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    *error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (Exec(db, "PRAGMA journal_mode=WAL") != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

int Exec(sqlite3 *db, const char *statement) { return sqlite3_exec(db, statement, nullptr, nullptr, nullptr); }

Failure Classify(sqlite3 *db, int rc) {
  switch (sqlite3_extended_errcode(db)) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY: return Failure::Unique;
    case SQLITE_CONSTRAINT_NOTNULL: return Failure::NotNull;
    default: break;
  }
  // The low byte is the primary code, so extended busy and interrupt codes land here too.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Failure::Busy;
    case SQLITE_INTERRUPT: return Failure::Interrupted;
    default: break;
  }
  const char *message = sqlite3_errmsg(db);
  for (const MessageKind &m : kMessageKinds)
    if (std::strstr(message, m.fragment) != nullptr) return m.kind;
  return Failure::Other;
}

}  // namespace kvt_sqlite_core
