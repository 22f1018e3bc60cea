// Direct access to the test MariaDB, for setting up rows and reading what
// the modules wrote.
#ifndef KVT_TEST_DB_H
#define KVT_TEST_DB_H

#include <mysql.h>

#include <optional>
#include <string>

namespace kvt::test {

class TestDb {
 public:
  TestDb();
  ~TestDb();
  TestDb(const TestDb &) = delete;
  TestDb &operator=(const TestDb &) = delete;

  // Runs a statement; a failure fails the test.
  void exec(const std::string &sql);
  // Runs a statement that may fail: the database's error text, empty when
  // it succeeded.
  std::string try_exec(const std::string &sql);
  // Whether another connection holds a lock on the member's row: taking it
  // fails at once instead of waiting.
  bool member_row_locked(const std::string &user);
  // The first column of the first row, nullopt for no row or NULL.
  std::optional<std::string> one(const std::string &sql);
  // Runs a statement that answers no rows and takes no C++ memory, for a
  // test that refuses allocations meanwhile; true when it ran.
  bool exec_unallocated(const char *sql) noexcept;
  // The text quoted for a statement.
  std::string quote(const std::string &value);

 private:
  MYSQL *db_;
};

}  // namespace kvt::test

#endif
