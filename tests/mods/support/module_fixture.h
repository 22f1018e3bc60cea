// Helpers for tests that load the modules into the stand-in server.
#ifndef KVT_TEST_MODULE_FIXTURE_H
#define KVT_TEST_MODULE_FIXTURE_H

#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "aaad_host.h"
#include "otpsql_inst.h"

namespace kvt::test {

// The server's password seed in the login tests.
inline constexpr const char *kSeed = "test-seed-7f3a";

// Every line the stand-in server logs while the capture lives, from any
// thread.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  int count(std::string_view needle) const;
  bool contains(std::string_view needle) const { return count(needle) > 0; }
  int count_at(int level, std::string_view needle) const;
  std::string all() const;
  void clear();
  std::vector<std::pair<int, std::string>> lines() const;

 private:
  static void hook(int level, const char *line, void *ctx);
  mutable std::mutex mutex_;
  std::vector<std::pair<int, std::string>> lines_;
};

// Turns the server's debugging on while it lives: the modules write their
// debug lines (level 1) only then, as the server keeps them only then.
class DebugOn {
 public:
  DebugOn() : saved_(debug_flag) { debug_flag = 1; }
  ~DebugOn() { debug_flag = saved_; }
  DebugOn(const DebugOn &) = delete;
  DebugOn &operator=(const DebugOn &) = delete;

 private:
  int saved_;
};

// A module loaded once per process ("Kvtotp", "Kvtdouble").
const aaad_module *module(const char *name);

// An exported function or record of a module.
template <typename F>
F symbol(const char *module_name, const char *name) {
  return reinterpret_cast<F>(aaad_module_symbol(module(module_name), name));
}

// Local time as text in a strftime format ("%Y%m%d%H%M%S" by default).
std::string local_time_text(time_t when, const char *format = "%Y%m%d%H%M%S");

// A configuration section to instantiate a module from.
struct Section {
  std::string name1;
  std::string name2;
  std::vector<std::pair<std::string, std::string>> pairs;

  Section &set(const std::string &key, const std::string &value);
  CONF_SECTION *build() const;
};

// The value of an environment variable the test services export; the test
// fails (never skips) when it is missing.
std::string service_env(const char *name);

// A section for the test MariaDB through AAAsql_mysql.
Section mysql_section(const std::string &name1, const std::string &name2 = "");
// A section for the scripted driver AAAsql_script.
Section script_section(const std::string &name1, int num_socks, const std::string &name2 = "");

// One instantiated module; detached when it goes.
class Instance {
 public:
  Instance(const char *module_name, const Section &section);
  ~Instance();
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  int result() const { return result_; }
  OTPSQL_INST *inst() const { return static_cast<OTPSQL_INST *>(instance_); }
  void *raw() const { return instance_; }
  // Detaches now (the destructor then does nothing).
  void detach();

 private:
  const aaad_module *module_;
  void *instance_ = nullptr;
  int result_;
  bool attached_;
};

// The server's main settings and message templates while it lives, bound
// from key/value pairs ("messages.err_auth_000" names a template).
class MainConfig {
 public:
  explicit MainConfig(const std::vector<std::pair<std::string, std::string>> &settings);
  ~MainConfig();
  MainConfig(const MainConfig &) = delete;
  MainConfig &operator=(const MainConfig &) = delete;
};

// A request that frees itself.
class Request {
 public:
  explicit Request(const char *user = nullptr);
  ~Request();
  Request(const Request &) = delete;
  Request &operator=(const Request &) = delete;

  REQUEST *get() const { return r_; }
  REQUEST *operator->() const { return r_; }
  Request &add(const char *name, const char *value, int list = AAAD_LIST_REQUEST);

 private:
  REQUEST *r_;
};

}  // namespace kvt::test

#endif
