/*
 * Implements the module test helpers. LogCapture hooks the server log into a mutex-guarded list
 * while it lives. module loads each module once per process. Section, Instance, MainConfig and
 * Request wrap the server's configuration sections, instantiation, main settings and requests, so
 * each is freed or detached when its owner goes. An Instance builds its CONF_SECTION from a
 * Section and frees it right after instantiate.
 */
#include "module_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

namespace kvt::test {

// The destructor clears the hook, whichever capture installed it.
LogCapture::LogCapture() { aaad_log_set_hook(&LogCapture::hook, this); }
LogCapture::~LogCapture() { aaad_log_set_hook(nullptr, nullptr); }

void LogCapture::hook(int level, const char *line, void *ctx) {
  auto *self = static_cast<LogCapture *>(ctx);
  // The hook can be called from several threads at once, so each append takes the lock.
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.emplace_back(level, line);
}

std::vector<std::pair<int, std::string>> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can read it without holding the lock.
  return lines_;
}

int LogCapture::count(std::string_view needle) const { return count_at(-1, needle); }

// A negative level matches every level. Matches are counted per line, so a line that holds needle
// twice counts once.
int LogCapture::count_at(int level, std::string_view needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto &[l, line] : lines_)
    if ((level < 0 || l == level) && line.find(needle) != std::string::npos) ++n;
  return n;
}

std::string LogCapture::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (const auto &[level, line] : lines_) out += std::to_string(level) + ": " + line + "\n";
  return out;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

const aaad_module *module(const char *name) {
  // Modules stay loaded for the whole process, as in the server; tests call
  // in from several threads at once.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // The map is never freed, so loaded modules stay reachable for the whole process.
  static auto &loaded = *new std::map<std::string, aaad_module *>;
  // The initialiser runs once, under the lock, on the first call. If it failed, every later call
  // throws.
  static bool ready = [] {
    // Server log output goes to stderr only when KVT_TEST_VERBOSE is set.
    aaad_log_set_stream(getenv("KVT_TEST_VERBOSE") ? stderr : nullptr);
    return aaad_modules_init(KVT_MODULE_DIR) == 0;
  }();
  if (!ready) throw std::runtime_error("module loading cannot start");
  auto it = loaded.find(name);
  if (it != loaded.end()) return it->second;
  char err[512];
  aaad_module *m = aaad_module_load(name, err, sizeof err);
  // A failed load is not cached, so a later call tries it again.
  if (!m) throw std::runtime_error(err);
  loaded[name] = m;
  return m;
}

std::string local_time_text(time_t when, const char *format) {
  struct tm tm{};
  localtime_r(&when, &tm);
  char buf[64];
  // The default format yields 14 digits, well inside buf.
  strftime(buf, sizeof buf, format, &tm);
  return buf;
}

Section &Section::set(const std::string &key, const std::string &value) {
  // An existing key is overwritten in place and keeps its position; a new key is appended at the
  // end.
  for (auto &[k, v] : pairs)
    if (k == key) {
      v = value;
      return *this;
    }
  pairs.emplace_back(key, value);
  return *this;
}

CONF_SECTION *Section::build() const {
  // An empty name2 builds a section with no second name.
  CONF_SECTION *cs = aaad_conf_section_new(name1.c_str(), name2.empty() ? nullptr : name2.c_str());
  for (const auto &[k, v] : pairs) aaad_conf_set(cs, k.c_str(), v.c_str());
  return cs;
}

std::string service_env(const char *name) {
  const char *v = getenv(name);
  // An empty value counts as missing. ADD_FAILURE marks the test failed but lets it go on with an
  // empty string.
  if (!v || !*v) {
    ADD_FAILURE() << name << " is not set: start the test services (scripts/services) first";
    return "";
  }
  return v;
}

Section mysql_section(const std::string &name1, const std::string &name2) {
  Section s{name1, name2, {}};
  s.set("driver", "AAAsql_mysql")
      .set("server", "127.0.0.1")
      .set("port", service_env("KVT_MYSQL_PORT"))
      .set("login", service_env("KVT_MYSQL_USER"))
      .set("password", service_env("KVT_MYSQL_PASSWORD"))
      .set("radius_db", service_env("KVT_MYSQL_DB"))
      .set("num_sql_socks", "3");
  return s;
}

Section script_section(const std::string &name1, int num_socks, const std::string &name2) {
  Section s{name1, name2, {}};
  s.set("driver", "AAAsql_script").set("num_sql_socks", std::to_string(num_socks));
  return s;
}

Instance::Instance(const char *module_name, const Section &section) : module_(module(module_name)) {
  // The built section is freed when the constructor returns, so it exists only for the instantiate
  // call.
  std::unique_ptr<CONF_SECTION, void (*)(CONF_SECTION *)> cs(section.build(), aaad_conf_free);
  result_ = aaad_module_record(module_)->instantiate(cs.get(), &instance_);
  // A negative result leaves the instance unattached, so neither detach nor the destructor calls
  // the module's detach.
  attached_ = result_ >= 0;
}

Instance::~Instance() { detach(); }

void Instance::detach() {
  // Clearing attached_ makes a second detach, and the destructor, do nothing.
  if (attached_) aaad_module_record(module_)->detach(instance_);
  attached_ = false;
}

MainConfig::MainConfig(const std::vector<std::pair<std::string, std::string>> &settings) {
  CONF_SECTION *root = aaad_conf_section_new("main", nullptr);
  CONF_SECTION *main_cs = aaad_conf_section_new("main", nullptr);
  CONF_SECTION *messages = aaad_conf_section_new("messages", nullptr);
  for (const auto &[k, v] : settings) {
    // Keys starting with "messages." go into the messages subsection without that 9-character
    // prefix, so messages.err_auth_001 becomes err_auth_001. Every other key goes into main.
    if (k.rfind("messages.", 0) == 0)
      aaad_conf_set(messages, k.substr(9).c_str(), v.c_str());
    else
      aaad_conf_set(main_cs, k.c_str(), v.c_str());
  }
  aaad_conf_add_section(root, main_cs);
  aaad_conf_add_section(root, messages);
  // The loaded result is checked, but the tree is freed either way.
  EXPECT_EQ(aaad_main_config_load(root), 0);
  aaad_conf_free(root);
}

MainConfig::~MainConfig() { aaad_main_config_free(); }

Request::Request(const char *user) : r_(aaad_request_new()) {
  if (user) add("User-Name", user);
}

Request::~Request() { aaad_request_free(r_); }

Request &Request::add(const char *name, const char *value, int list) {
  // A failed add fails the test with the library's error text, but still returns the request so
  // calls can keep chaining.
  EXPECT_EQ(aaad_request_add(r_, list, name, value), 0) << KVTRadSlibLogStrError();
  return *this;
}

}  // namespace kvt::test
