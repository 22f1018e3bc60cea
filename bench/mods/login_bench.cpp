// Logins through both modules in the stand-in server beside the same
// statements sent by the MariaDB client alone, in one run against the test
// MariaDB (scripts/services), for four kinds of login: Kvtotp and Kvtdouble,
// each with an OTP sent by SMS and with a software token.
//
// Fairness: the client side sends the very statements the modules sent (they
// are recorded once from the modules), on as many connections as the pool
// has, each statement on the connection of the handle the pool used for it;
// the SMS logins run the same delivery command on both sides. Each round
// runs one login both ways, back to back and in turn first, so machine load
// and the database's state weigh on both alike.
//
// The modules' own CPU per login is measured on the same logins against a
// driver that answers from memory (AAAsql_memory): the process's CPU time
// per login there (less the delivery command's, which the shell costs and
// the client alone pays too), beside a login's time against MariaDB.
//
//   login_bench [rounds] [repeats] [kind]   only the kinds whose name holds kind
//   login_bench [rounds] memory     only the logins against memory (for a profiler)
#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "aaad_host.h"
#include "aaasql_memory.h"
#include "bench_args.h"
#include "bench_stats.h"
#include "login_settings.h"
#include "zendra_otp.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHandles = 3;
constexpr const char *kSeed = "bench-seed";
constexpr const char *kKey = "bench-key-0123456789";
constexpr const char *kDeliver = "true";  // the SMS command: run on both sides
constexpr const char *kTwin = "-c";       // the member the client alone logs in
// Two OTPs the scripted random source gives in turn ("135792", "246813"), so
// that each login's OTP differs from the one accepted before it.
constexpr uint32_t kOtpWords[2][2] = {{0x07050301u, 0x00000209u}, {0x08060402u, 0x00000301u}};
constexpr const char *kOtps[2] = {"135792", "246813"};

const char *env(const char *name) {
  const char *v = getenv(name);
  if (!v || !*v) {
    fprintf(stderr, "login_bench: %s is not set; start scripts/services and source its env.sh\n", name);
    exit(2);
  }
  return v;
}

void exec(MYSQL *db, const char *sql) {
  if (mysql_query(db, sql) != 0) {
    fprintf(stderr, "login_bench: %s: %s\n", sql, mysql_error(db));
    exit(1);
  }
  if (MYSQL_RES *r = mysql_store_result(db)) {
    while (mysql_fetch_row(r)) {
    }
    mysql_free_result(r);
  }
}

double cpu_seconds() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// One kind of login.
struct Kind {
  Kind(const char *n, const char *m, const char *u, int f) : name(n), module(m), user(u), flag(f) {}
  const char *name;
  const char *module;   // "Kvtotp" or "Kvtdouble"
  const char *user;
  int flag;             // 1 SMS, 8 software token
  aaad_module *loaded = nullptr;
  void *db_instance = nullptr;
  void *memory_instance = nullptr;
  // The statements of a login as the modules sent them (handle, text), one
  // list for each of the two OTPs an SMS login takes in turn.
  std::vector<std::pair<int, std::string>> statements[2];
};

// Kvtotp's member statements as its login tests use them (a login here
// never inserts a member).
std::string otp_member_statements() {
  std::string lines;
  for (const auto &[key, statement] : kvt::test::kOtpMemberStatements)
    if (key != "member_insert1_query") lines += "  " + key + " = \"" + statement + "\"\n";
  return lines;
}

std::string config(const char *driver) {
  std::string db = std::string("  driver = ") + driver + "\n  server = 127.0.0.1\n  port = \"" + env("KVT_MYSQL_PORT") +
                   "\"\n  login = \"" + env("KVT_MYSQL_USER") + "\"\n  password = \"" + env("KVT_MYSQL_PASSWORD") +
                   "\"\n  radius_db = \"" + env("KVT_MYSQL_DB") + "\"\n  num_sql_socks = 3\n" +
                   "  sms_cmd = \"" + kDeliver + " %s %s %s\"\n  sms_message = \"OTP %s\"\n  sms_sender = \"1588\"\n"
                   "  mail_message = \"OTP %s\"\n  mail_subject = \"OTP\"\n";
  return std::string("main {\n password_seed = \"") + kSeed +
         "\"\n OTP_length = 6\n online_otp_time = 120\n otp_correction_time = 3\n sw_otp_period = 60\n"
         " max_fail_count = 5\n}\n"
         "users {\n b-otp-sms {\n  Cleartext-Password = \"pw\"\n }\n b-otp-sw {\n  Cleartext-Password = \"pw\"\n }\n"
         " b-dbl-sms {\n  Cleartext-Password = \"pw\"\n }\n b-dbl-sw {\n  Cleartext-Password = \"pw\"\n }\n}\n"
         "modules {\n Kvtotp {\n" + db + otp_member_statements() + " }\n Kvtdouble {\n" + db + " }\n}\n";
}

// The server's handling of one request (lookup, stages, its password check).
REQUEST *request(const CONF_SECTION *users, const char *user, const char *password, const char *state) {
  REQUEST *r = aaad_request_new();
  aaad_request_add(r, AAAD_LIST_REQUEST, "User-Name", user);
  aaad_request_add(r, AAAD_LIST_REQUEST, "User-Password", password);
  if (state) aaad_request_add(r, AAAD_LIST_REQUEST, "State", state);
  aaad_lookup_user(users, r);
  KVTRadSlibStrLCpyFunc(r->client->nas_id, "digest", sizeof r->client->nas_id);
  return r;
}

// One login through a module: the first request, then the answer to its
// challenge. True when it was accepted.
bool login(const Kind &k, void *instance, const CONF_SECTION *users, int round) {
  aaad_loaded loaded{k.loaded, instance};
  if (k.flag == 1) aaad_rand_script(kOtpWords[round % 2], 2);
  REQUEST *first = request(users, k.user, "pw", nullptr);
  aaad_process(&loaded, 1, first);
  const char *state = aaad_request_value(first, AAAD_LIST_REPLY, PW_STATE);
  std::string answer_state = state ? state : "";
  aaad_request_free(first);
  char code[16] = "";
  if (k.flag == 8) {
    if (std::string(k.module) == "Kvtotp")
      KVT_OTPAPI_GenerateTOTP(reinterpret_cast<const unsigned char *>(kKey), 6, code, 6, 0);
    else
      KVT_OTPAPI_GenerateTOTP_With_ExpireTime(reinterpret_cast<const unsigned char *>(kKey), 6, code, 6, 0, 60);
  }
  REQUEST *second = request(users, k.user, k.flag == 1 ? kOtps[round % 2] : code, answer_state.c_str());
  aaad_process(&loaded, 1, second);
  bool accepted = second->reply->code == PW_AUTHENTICATION_ACK;
  aaad_request_free(second);
  return accepted;
}

// The same login by the client alone: the recorded statements, each on the
// connection of its handle, and the delivery command of an SMS login.
void direct_login(const Kind &k, MYSQL *const *connections, int round) {
  for (const auto &[handle, text] : k.statements[round % 2]) exec(connections[handle % kHandles], text.c_str());
  if (k.flag == 1 && system((std::string(kDeliver) + " 'OTP 135792' '1588' '010-0000-0000'").c_str()) != 0) exit(1);
}

std::string spread(const std::vector<double> &v, const char *format = "%.1f") {
  return kvt::bench::Spread(v, format);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? kvt::bench::CountArgument(argv[1], 1, "rounds") : 500;
  const bool memory_only = argc > 2 && std::string(argv[2]) == "memory";
  const int repeats = argc > 2 && !memory_only ? kvt::bench::CountArgument(argv[2], 1, "repeats") : 5;
  const std::string only = argc > 3 ? argv[3] : "";
  aaad_log_set_stream(nullptr);
  MYSQL *connections[kHandles];
  for (MYSQL *&c : connections) {
    c = mysql_init(nullptr);
    if (!mysql_real_connect(c, "127.0.0.1", env("KVT_MYSQL_USER"), env("KVT_MYSQL_PASSWORD"), env("KVT_MYSQL_DB"),
                            static_cast<unsigned>(kvt::bench::CountArgument(env("KVT_MYSQL_PORT"), 1, "KVT_MYSQL_PORT")), nullptr, CLIENT_FOUND_ROWS)) {
      fprintf(stderr, "login_bench: %s\n", mysql_error(c));
      return 1;
    }
  }
  std::vector<Kind> kinds = {{"Kvtotp, OTP by SMS", "Kvtotp", "b-otp-sms", 1},
                             {"Kvtotp, software token", "Kvtotp", "b-otp-sw", 8},
                             {"Kvtdouble, OTP by SMS", "Kvtdouble", "b-dbl-sms", 1},
                             {"Kvtdouble, software token", "Kvtdouble", "b-dbl-sw", 8}};
  // Each kind's member, and its twin that the client alone logs in.
  for (const Kind &k : kinds)
    for (const std::string &user : {std::string(k.user), std::string(k.user) + kTwin}) {
      exec(connections[0], ("delete from OTP_member where user_name = '" + user + "'").c_str());
      exec(connections[0], ("insert into OTP_member (user_name, OTP_flag, OTP_status, user_phone_number, "
                            "OTP_secret_key) values ('" + user + "', " + std::to_string(k.flag) +
                            ", '1', '010-0000-0000', aes_encrypt('" + kKey + "', '" + kSeed + "'))").c_str());
    }

  // Two servers: one on MariaDB, one on the memory driver.
  char err[256];
  CONF_SECTION *db_root = aaad_conf_parse(config("AAAsql_mysql").c_str(), err, sizeof err);
  CONF_SECTION *memory_root = aaad_conf_parse(config("AAAsql_memory").c_str(), err, sizeof err);
  if (!db_root || !memory_root || aaad_main_config_load(db_root) < 0 || aaad_modules_init(KVT_MODULE_DIR) < 0) {
    fprintf(stderr, "login_bench: cannot start the server: %s\n", err);
    return 1;
  }
  const CONF_SECTION *users = aaad_conf_subsection(db_root, "users", nullptr);
  for (Kind &k : kinds) {
    k.loaded = aaad_module_load(k.module, err, sizeof err);
    const module_t *record = k.loaded ? aaad_module_record(k.loaded) : nullptr;
    for (auto [root, slot] : {std::pair{db_root, &k.db_instance}, {memory_root, &k.memory_instance}}) {
      CONF_SECTION *cs = aaad_conf_subsection(aaad_conf_subsection(root, "modules", nullptr), k.module, nullptr);
      if (!record || record->instantiate(cs, slot) < 0) {
        fprintf(stderr, "login_bench: cannot instantiate %s\n", k.module);
        return 1;
      }
    }
  }

  // The memory driver's rows: a member of each kind, its stored OTP the one
  // typed, nothing accepted before.
  auto rows = [](int flag, int round) {
    const char *f = flag == 1 ? "1" : "8";
    const char *otp = kOtps[round % 2];
    const char *otp1[] = {f, "0", "1", "a@example.com", "b@example.com", "010-0000-0000"};
    aaasql_memory_row("select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, "
                      "user_phone_number from", 6, otp1);
    const char *otp2[] = {f, otp, nullptr, kKey, "99991231235959", nullptr, nullptr, "10.0.0.1", "a@example.com",
                          "0"};
    aaasql_memory_row("select OTP_flag, cast(", 10, otp2);
    const char *dbl[] = {f,        "0",     "1",     "a@example.com", "b@example.com", "010-0000-0000", otp,
                         nullptr,  kKey,    "99991231235959", nullptr, nullptr, "10.0.0.1", "0"};
    aaasql_memory_row("select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, "
                      "user_phone_number, aes_decrypt", 14, dbl);
  };
  const CONF_SECTION *memory_users = aaad_conf_subsection(memory_root, "users", nullptr);
  for (Kind &k : kinds)
    for (int round : {0, 1}) {
      rows(k.flag, round);
      aaasql_memory_record(1);
      if (!login(k, k.memory_instance, memory_users, round))
        fprintf(stderr, "login_bench: %s refused in memory\n", k.name);
      aaasql_memory_record(0);
      for (size_t i = 0; i < aaasql_memory_recorded(); ++i) {
        int handle = 0;
        std::string text = aaasql_memory_statement(i, &handle);
        const std::string name = std::string("'") + k.user + "'";
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
          text.replace(at, name.size(), std::string("'") + k.user + kTwin + "'");
        k.statements[round].emplace_back(handle, text);
      }
      aaasql_memory_reset();
    }

  if (memory_only) {
    for (Kind &k : kinds) {
      rows(k.flag, 0);
      for (int i = 0; i < rounds; ++i) login(k, k.memory_instance, memory_users, 0);
      aaasql_memory_reset();
    }
    return 0;
  }
  printf("%d logins a repeat, %d repeats; median [min..max]\n", rounds, repeats);
  printf("%-26s %-26s %-26s %-22s %-22s %s\n", "login", "modules logins/s", "client alone logins/s",
         "ratio", "modules CPU us/login", "CPU share of a login");
  for (Kind &k : kinds) {
    if (std::string(k.name).find(only) == std::string::npos) continue;
    std::vector<double> through, alone, ratio, cpu_us, share;
    int refused = 0;
    for (int r = 0; r < repeats; ++r) {
      Clock::duration modules{}, direct{};
      for (int i = 0; i < rounds; ++i) {
        // A token shows one code a minute: forget the accepted one, both sides.
        exec(connections[0], (std::string("update OTP_member set OTP_number_prev = NULL where user_name in ('") +
                              k.user + "', '" + k.user + kTwin + "')").c_str());
        // Each side goes first in every other round, so neither always
        // meets the database as the other left it.
        auto modules_login = [&] {
          auto t0 = Clock::now();
          refused += !login(k, k.db_instance, users, i);
          modules += Clock::now() - t0;
        };
        auto direct_alone = [&] {
          auto t0 = Clock::now();
          direct_login(k, connections, i);
          direct += Clock::now() - t0;
        };
        if (i % 2) {
          direct_alone();
          modules_login();
        } else {
          modules_login();
          direct_alone();
        }
      }
      // The same logins against memory: what the modules and the server
      // cost. An SMS login's delivery command is the shell's cost, paid
      // alike by the client alone: it is timed by itself and taken out.
      rows(k.flag, 0);
      double before = cpu_seconds();
      for (int i = 0; i < rounds; ++i) refused += !login(k, k.memory_instance, memory_users, 0);
      double cpu = (cpu_seconds() - before) / rounds;
      if (k.flag == 1) {
        before = cpu_seconds();
        for (int i = 0; i < rounds; ++i)
          if (system((std::string(kDeliver) + " 'OTP 135792' '1588' '010-0000-0000'").c_str()) != 0) exit(1);
        cpu -= (cpu_seconds() - before) / rounds;
      }
      aaasql_memory_reset();
      const double per_module = rounds / std::chrono::duration<double>(modules).count();
      const double per_direct = rounds / std::chrono::duration<double>(direct).count();
      through.push_back(per_module);
      alone.push_back(per_direct);
      ratio.push_back(per_module / per_direct);
      cpu_us.push_back(cpu * 1e6);
      share.push_back(100.0 * cpu * per_module);
    }
    printf("%-26s %-26s %-26s %-22s %-22s %s%%\n", k.name, spread(through).c_str(), spread(alone).c_str(),
           spread(ratio, "%.3f").c_str(), spread(cpu_us).c_str(), spread(share, "%.1f").c_str());
    if (refused) printf("  (%d logins refused)\n", refused);
  }
  printf("goals: ratio >= 0.95; the modules' CPU at most 5%% of a login\n");
  for (Kind &k : kinds) {
    const module_t *record = aaad_module_record(k.loaded);
    record->detach(k.db_instance);
    record->detach(k.memory_instance);
  }
  for (const Kind &k : kinds)
    exec(connections[0], (std::string("delete from OTP_member where user_name in ('") + k.user + "', '" + k.user +
                          kTwin + "')").c_str());
  for (MYSQL *c : connections) mysql_close(c);
  aaad_main_config_free();
  aaad_conf_free(db_root);
  aaad_conf_free(memory_root);
  return 0;
}
