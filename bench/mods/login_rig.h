// What the login benchmarks run: the stand-in server with Kvtotp and
// Kvtdouble on the test MariaDB (scripts/services) and on a driver that
// answers from memory, four kinds of login (each module with an OTP sent by
// SMS and with a software token), and the same login sent by the MariaDB
// client alone.
//
// The client alone sends the very statements the modules sent (recorded
// once from a login against memory), each on the connection of the pool
// handle that ran it, and runs an SMS login's delivery command after as
// many statements as the module had sent when it ran it.
#ifndef KVT_BENCH_LOGIN_RIG_H
#define KVT_BENCH_LOGIN_RIG_H

#include <mysql.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "aaad_host.h"

namespace kvt::bench {

// One kind of login.
struct LoginKind {
  LoginKind(const char *n, const char *m, const char *u, int f) : name(n), module(m), user(u), flag(f) {}
  const char *name;
  const char *module;  // "Kvtotp" or "Kvtdouble"
  const char *user;
  int flag;  // 1 SMS, 8 software token
  aaad_module *loaded = nullptr;
  void *db_instance = nullptr;
  void *memory_instance = nullptr;
  // The statements of a login as the modules sent them (handle, text), one
  // list for each of the two OTPs an SMS login takes in turn, and how many
  // of them had been sent when the delivery command ran.
  std::vector<std::pair<int, std::string>> statements[2];
  size_t delivered_after[2] = {0, 0};

  bool sms() const { return flag == 1; }
};

// What one login needs made before it is timed or counted.
struct LoginInput {
  int round = 0;
  char code[16] = "";  // a token login's code, as the user's token shows it
};

class LoginRig {
 public:
  // Connects, registers each kind's members, starts both servers and
  // records the statements of each kind; exits with a line on failure.
  LoginRig();
  ~LoginRig();
  LoginRig(const LoginRig &) = delete;
  LoginRig &operator=(const LoginRig &) = delete;

  std::vector<LoginKind> &kinds() { return kinds_; }

  // Makes ready a login of round: the token code accepted before is
  // forgotten on both sides (a token shows one code a minute), an SMS
  // login's OTP is scripted, a token login's code is computed.
  LoginInput prepare(const LoginKind &k, int round);
  // The same without the database: the OTP scripted, the code computed.
  LoginInput input(const LoginKind &k, int round);
  // One login through the module on MariaDB: the first request, then the
  // answer to its challenge. True when it was accepted.
  bool modules_login(const LoginKind &k, const LoginInput &in);
  // The same login by the client alone.
  void direct_login(const LoginKind &k, const LoginInput &in);
  // One login through the module on the memory driver, whose rows are
  // set for the kind and round first.
  bool memory_login(const LoginKind &k, const LoginInput &in);

 private:
  void memory_rows(int flag, int round);
  void record(LoginKind &k);
  bool login(const LoginKind &k, void *instance, const CONF_SECTION *users, const LoginInput &in);

  MYSQL *connections_[3] = {};
  std::vector<LoginKind> kinds_;
  CONF_SECTION *db_root_ = nullptr;
  CONF_SECTION *memory_root_ = nullptr;
  const CONF_SECTION *db_users_ = nullptr;
  const CONF_SECTION *memory_users_ = nullptr;
};

}  // namespace kvt::bench

#endif
