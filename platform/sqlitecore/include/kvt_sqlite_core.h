// The pieces the two database client stand-ins share. Each stand-in keeps
// its own handles, codes and texts; this holds what is the same for both:
// the SQLite file that plays the database, declared column types, the kinds
// of SQLite failure, and the failures a test arms for the next calls.
#ifndef KVT_SQLITE_CORE_H
#define KVT_SQLITE_CORE_H

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <string>

namespace kvt_sqlite_core {

// Opens an existing database file for reading and writing (never creates
// one), in WAL mode so that readers and a writer on other connections do not
// wait for each other. Returns nullptr and sets *error when it cannot.
sqlite3 *OpenDatabase(const std::string &path, std::string *error);

// Runs one statement without results (BEGIN, COMMIT, ROLLBACK).
// Returns the SQLite result code.
int Exec(sqlite3 *db, const char *statement);

// A declared column type read apart: "NUMERIC(10, 2)" gives word "NUMERIC",
// first 10, second 2; a missing number is -1, a missing declaration an empty word.
struct DeclType {
  std::string word;  // upper case
  int first = -1;
  int second = -1;
};
DeclType ParseDeclType(const char *declared);

// Kinds of SQLite failure that the stand-ins answer with their own codes.
enum class Failure { NoTable, NoColumn, Syntax, Unique, NotNull, Busy, Interrupted, Other };
Failure Classify(sqlite3 *db, int rc);

// Failures armed by a test: the next `count` calls of a named call fail with
// a code. Seeded once, at the first use, from an environment variable of the
// form "call:code:count[,call:code:count...]", so that a test can arm a
// program it starts; tests in the same process arm and reset through Arm and
// Reset.
class FailSwitches {
 public:
  explicit FailSwitches(const char *env_name) : env_name_(env_name) {}
  // Arms call; a count of 0 or less disarms it.
  void Arm(const std::string &call, int code, int count);
  void Reset();
  // Takes one armed failure of call. Returns true and its code when one was armed.
  bool Take(const std::string &call, int *code);

 private:
  void SeedOnce();  // with mutex_ held

  struct Armed {
    int code;
    int count;
  };
  const char *env_name_;
  bool seeded_ = false;
  std::mutex mutex_;
  std::map<std::string, Armed> armed_;
};

}  // namespace kvt_sqlite_core

#endif
