/*
 * Sets up the benchmark's logins. It opens three MariaDB connections, writes each kind's member
 * and its twin into OTP_member, parses two server configurations that differ only in their driver
 * (MariaDB or memory), and instantiates each module on both. It then records, from logins against
 * memory, the statements of each kind for both rounds. The client-alone login replays those
 * statements for the twin, each on the connection its handle maps to, and runs the delivery
 * command where the module ran it. prepare must come before each timed database login, to forget
 * the OTP accepted before.
 */
#include "login_rig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aaasql_memory.h"
#include "bench_args.h"
#include "login_settings.h"
#include "zendra_otp.h"

namespace kvt::bench {
namespace {

// Written into both configurations as num_sql_socks; direct_login maps a recorded handle to a
// connection modulo this, so it must match the three connections_.
constexpr int kHandles = 3;
constexpr const char *kSeed = "bench-seed";
constexpr const char *kKey = "bench-key-0123456789";
// The command true does nothing and succeeds, so delivery costs a process start on both sides;
// watch_delivery finds the module's run of it by this name.
constexpr const char *kDeliver = "true";  // the SMS command: run on both sides
constexpr const char *kPhone = "010-0000-0000";
// Suffix of each member's twin, so the client alone never works on the row the modules use.
constexpr const char *kTwin = "-c";  // the member the client alone logs in
// Two OTPs the scripted random source gives in turn ("135792", "246813"), so
// that each login's OTP differs from the one accepted before it.
constexpr uint32_t kOtpWords[2][2] = {{0x07050301u, 0x00000209u}, {0x08060402u, 0x00000301u}};
// Round r uses kOtps[r % 2]: an SMS login types it and memory_rows stores it, so rounds 0, 1, 2
// alternate 135792, 246813, 135792.
constexpr const char *kOtps[2] = {"135792", "246813"};

// Exits with status 2 when the variable is unset or empty, so no caller gets a null or empty
// value.
const char *env(const char *name) {
  const char *v = getenv(name);
  if (!v || !*v) {
    fprintf(stderr, "login_bench: %s is not set; start scripts/services and source its env.sh\n", name);
    exit(2);
  }
  return v;
}

// Any failed statement exits with status 1; a result is read to its end and freed so that the
// connection can take its next statement.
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

// The delivery command of an SMS login as the module runs it.
std::string delivery_command(int round) {
  // For round 3, 3 % 2 = 1 gives the command true with 'OTP 246813', '1588' and the phone as its
  // arguments.
  return std::string(kDeliver) + " 'OTP " + kOtps[round % 2] + "' '1588' '" + kPhone + "'";
}

// Kvtotp's member statements as its login tests use them (a login here
// never inserts a member).
std::string otp_member_statements() {
  std::string lines;
  // The insert statement is left out, as a login here never inserts a member.
  for (const auto &[key, statement] : kvt::test::kOtpMemberStatements)
    if (key != "member_insert1_query") lines += "  " + key + " = \"" + statement + "\"\n";
  return lines;
}

std::string config(const char *driver) {
  std::string db = std::string("  driver = ") + driver + "\n  server = 127.0.0.1\n  port = \"" + env("KVT_MYSQL_PORT") +
                   "\"\n  login = \"" + env("KVT_MYSQL_USER") + "\"\n  password = \"" + env("KVT_MYSQL_PASSWORD") +
                   "\"\n  radius_db = \"" + env("KVT_MYSQL_DB") + "\"\n  num_sql_socks = " +
                   std::to_string(kHandles) + "\n  sms_cmd = \"" + kDeliver +
                   " %s %s %s\"\n  sms_message = \"OTP %s\"\n  sms_sender = \"1588\"\n"
                   "  mail_message = \"OTP %s\"\n  mail_subject = \"OTP\"\n";
  // The four users all have the password pw; password_seed matches kSeed, with which the members'
  // secret keys are encrypted.
  return std::string("main {\n password_seed = \"") + kSeed +
         "\"\n OTP_length = 6\n online_otp_time = 120\n otp_correction_time = 3\n sw_otp_period = 60\n"
         " max_fail_count = 5\n}\n"
         "users {\n b-otp-sms {\n  Cleartext-Password = \"pw\"\n }\n b-otp-sw {\n  Cleartext-Password = \"pw\"\n }\n"
         " b-dbl-sms {\n  Cleartext-Password = \"pw\"\n }\n b-dbl-sw {\n  Cleartext-Password = \"pw\"\n }\n}\n"
         "modules {\n Kvtotp {\n" + db + otp_member_statements() + " }\n Kvtdouble {\n" + db + " }\n}\n";
}

// The server's handling of one request (lookup, stages, its password check).
REQUEST *request(const CONF_SECTION *users, const char *user, const char *password, const char *state) {
  // Carries the State of the challenge only on the second request of a login.
  REQUEST *r = aaad_request_new();
  aaad_request_add(r, AAAD_LIST_REQUEST, "User-Name", user);
  aaad_request_add(r, AAAD_LIST_REQUEST, "User-Password", password);
  if (state) aaad_request_add(r, AAAD_LIST_REQUEST, "State", state);
  aaad_lookup_user(users, r);
  KVTRadSlibStrLCpyFunc(r->client->nas_id, "digest", sizeof r->client->nas_id);
  return r;
}

// Where in a recorded login the delivery command ran: the number of
// statements recorded when the module logged its start.
struct DeliveryWatch {
  bool seen = false;
  size_t after = 0;
};

// Only the first line naming the delivery command counts; it takes the number of statements
// recorded so far as the delivery's position.
void watch_delivery(int, const char *line, void *ctx) {
  auto *watch = static_cast<DeliveryWatch *>(ctx);
  if (!watch->seen && strstr(line, (std::string("script [") + kDeliver + " ").c_str())) {
    watch->seen = true;
    watch->after = aaasql_memory_recorded();
  }
}

}  // namespace

LoginRig::LoginRig() {
  aaad_log_set_stream(nullptr);
  // The port must parse as a count of at least 1, or the program exits.
  const unsigned port = static_cast<unsigned>(CountArgument(env("KVT_MYSQL_PORT"), 1, "KVT_MYSQL_PORT"));
  for (MYSQL *&c : connections_) {
    c = mysql_init(nullptr);
    // CLIENT_FOUND_ROWS makes an update report the rows it matched, even those it left unchanged.
    if (!mysql_real_connect(c, "127.0.0.1", env("KVT_MYSQL_USER"), env("KVT_MYSQL_PASSWORD"), env("KVT_MYSQL_DB"),
                            port, nullptr, CLIENT_FOUND_ROWS)) {
      fprintf(stderr, "login_bench: %s\n", mysql_error(c));
      exit(1);
    }
  }
  kinds_ = {{"Kvtotp, OTP by SMS", "Kvtotp", "b-otp-sms", 1},
            {"Kvtotp, software token", "Kvtotp", "b-otp-sw", 8},
            {"Kvtdouble, OTP by SMS", "Kvtdouble", "b-dbl-sms", 1},
            {"Kvtdouble, software token", "Kvtdouble", "b-dbl-sw", 8}};
  // Each kind's member, and its twin that the client alone logs in.
  for (const LoginKind &k : kinds_)
    for (const std::string &user : {std::string(k.user), std::string(k.user) + kTwin}) {
      // Deleting first leaves exactly one row for each user, even after an earlier run that did
      // not clean up.
      exec(connections_[0], ("delete from OTP_member where user_name = '" + user + "'").c_str());
      exec(connections_[0], ("insert into OTP_member (user_name, OTP_flag, OTP_status, user_phone_number, "
                             "OTP_secret_key) values ('" + user + "', " + std::to_string(k.flag) + ", '1', '" +
                             kPhone + "', aes_encrypt('" + kKey + "', '" + kSeed + "'))").c_str());
    }

  char err[256] = "";
  db_root_ = aaad_conf_parse(config("AAAsql_mysql").c_str(), err, sizeof err);
  memory_root_ = aaad_conf_parse(config("AAAsql_memory").c_str(), err, sizeof err);
  // A failed parse, main configuration load or module initialisation exits with status 1, with the
  // parser's message.
  if (!db_root_ || !memory_root_ || aaad_main_config_load(db_root_) < 0 || aaad_modules_init(KVT_MODULE_DIR) < 0) {
    fprintf(stderr, "login_bench: cannot start the server: %s\n", err);
    exit(1);
  }
  db_users_ = aaad_conf_subsection(db_root_, "users", nullptr);
  memory_users_ = aaad_conf_subsection(memory_root_, "users", nullptr);
  for (LoginKind &k : kinds_) {
    k.loaded = aaad_module_load(k.module, err, sizeof err);
    const module_t *module = k.loaded ? aaad_module_record(k.loaded) : nullptr;
    // Each module is instantiated twice, once under each root, into db_instance and
    // memory_instance.
    for (auto [root, slot] : {std::pair{db_root_, &k.db_instance}, {memory_root_, &k.memory_instance}}) {
      CONF_SECTION *cs = aaad_conf_subsection(aaad_conf_subsection(root, "modules", nullptr), k.module, nullptr);
      if (!module || module->instantiate(cs, slot) < 0) {
        fprintf(stderr, "login_bench: cannot instantiate %s\n", k.module);
        exit(1);
      }
    }
    // Recording needs the memory instance made just above.
    record(k);
  }
}

// Detaches both instances of each kind, deletes the members and their twins, then closes the
// connections and frees the configurations.
LoginRig::~LoginRig() {
  for (LoginKind &k : kinds_) {
    const module_t *module = aaad_module_record(k.loaded);
    module->detach(k.db_instance);
    module->detach(k.memory_instance);
  }
  for (const LoginKind &k : kinds_)
    exec(connections_[0], (std::string("delete from OTP_member where user_name in ('") + k.user + "', '" + k.user +
                           kTwin + "')").c_str());
  for (MYSQL *c : connections_) mysql_close(c);
  aaad_main_config_free();
  aaad_conf_free(db_root_);
  aaad_conf_free(memory_root_);
}

// The memory driver's rows: a member of each kind, its stored OTP the one
// typed, nothing accepted before.
void LoginRig::memory_rows(int flag, int round) {
  // The reset drops any rows of an earlier kind or round.
  aaasql_memory_reset();
  const char *f = flag == 1 ? "1" : "8";
  const char *otp = kOtps[round % 2];
  const char *otp1[] = {f, "0", "1", "a@example.com", "b@example.com", kPhone};
  aaasql_memory_row("select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, "
                    "user_phone_number from", 6, otp1);
  const char *otp2[] = {f, otp, nullptr, kKey, "99991231235959", nullptr, nullptr, "10.0.0.1", "a@example.com", "0"};
  aaasql_memory_row("select OTP_flag, cast(", 10, otp2);
  const char *dbl[] = {f,       "0",  "1",  "a@example.com", "b@example.com", kPhone, otp,
                       nullptr, kKey, "99991231235959", nullptr, nullptr, "10.0.0.1", "0"};
  aaasql_memory_row("select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, "
                    "user_phone_number, aes_decrypt", 14, dbl);
}

// Records the statements of both rounds of a kind from logins against
// memory (with debugging on, so that the delivery command's start line
// shows where it ran), the member's name changed to its twin's.
void LoginRig::record(LoginKind &k) {
  // Both rounds are recorded because each round types a different OTP, so its statements may
  // differ.
  for (int round : {0, 1}) {
    LoginInput in = input(k, round);
    memory_rows(k.flag, round);
    DeliveryWatch watch;
    aaad_log_set_hook(watch_delivery, &watch);
    // Debugging makes the module log the delivery command's start line, on which watch_delivery
    // depends; it is switched off right after the login.
    debug_flag = 1;
    aaasql_memory_record(1);
    bool accepted = login(k, k.memory_instance, memory_users_, in);
    aaasql_memory_record(0);
    debug_flag = 0;
    aaad_log_set_hook(nullptr, nullptr);
    // The login must be accepted, and the delivery seen exactly when the kind is SMS; otherwise
    // the rig exits with status 1.
    if (!accepted || watch.seen != k.sms()) {
      fprintf(stderr, "login_bench: %s: the login against memory was %s\n", k.name,
              accepted ? "accepted but its delivery not seen" : "refused");
      exit(1);
    }
    k.delivered_after[round] = watch.after;
    const std::string name = std::string("'") + k.user + "'", twin = std::string("'") + k.user + kTwin + "'";
    for (size_t i = 0; i < aaasql_memory_recorded(); ++i) {
      int handle = 0;
      std::string text = aaasql_memory_statement(i, &handle);
      // Only the quoted name is replaced, and the search resumes past the inserted twin, so the
      // replacement is never matched again.
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + twin.size()))
        text.replace(at, name.size(), twin);
      k.statements[round].emplace_back(handle, text);
    }
    aaasql_memory_reset();
  }
}

LoginInput LoginRig::prepare(const LoginKind &k, int round) {
  // Clears the accepted code of both the member and its twin, so a code the token shows again
  // within its minute is not taken as reused.
  exec(connections_[0], (std::string("update OTP_member set OTP_number_prev = NULL where user_name in ('") + k.user +
                         "', '" + k.user + kTwin + "')").c_str());
  return input(k, round);
}

LoginInput LoginRig::input(const LoginKind &k, int round) {
  LoginInput in;
  in.round = round;
  if (k.sms()) {
    // An SMS login scripts the random source, so the module draws this round's OTP from kOtps.
    aaad_rand_script(kOtpWords[round % 2], 2);
  } else if (std::strcmp(k.module, "Kvtotp") == 0) {
    // Each module's token code comes from its own generator; both use kKey, the secret stored for
    // the members.
    KVT_OTPAPI_GenerateTOTP(reinterpret_cast<const unsigned char *>(kKey), 6, in.code, 6, 0);
  } else {
    KVT_OTPAPI_GenerateTOTP_With_ExpireTime(reinterpret_cast<const unsigned char *>(kKey), 6, in.code, 6, 0, 60);
  }
  return in;
}

// A login is two requests: the password pw, whose reply carries a State, then the OTP or code with
// that State; it is accepted only on an authentication ACK.
bool LoginRig::login(const LoginKind &k, void *instance, const CONF_SECTION *users, const LoginInput &in) {
  aaad_loaded loaded{k.loaded, instance};
  REQUEST *first = request(users, k.user, "pw", nullptr);
  aaad_process(&loaded, 1, first);
  const char *state = aaad_request_value(first, AAAD_LIST_REPLY, PW_STATE);
  // The State is copied before the first request is freed; it is empty when the reply has none.
  std::string answer_state = state ? state : "";
  aaad_request_free(first);
  REQUEST *second = request(users, k.user, k.sms() ? kOtps[in.round % 2] : in.code, answer_state.c_str());
  aaad_process(&loaded, 1, second);
  bool accepted = second->reply->code == PW_AUTHENTICATION_ACK;
  aaad_request_free(second);
  return accepted;
}

bool LoginRig::modules_login(const LoginKind &k, const LoginInput &in) {
  return login(k, k.db_instance, db_users_, in);
}

bool LoginRig::memory_login(const LoginKind &k, const LoginInput &in) {
  memory_rows(k.flag, in.round);
  return login(k, k.memory_instance, memory_users_, in);
}

void LoginRig::direct_login(const LoginKind &k, const LoginInput &in) {
  const int r = in.round % 2;
  const auto &statements = k.statements[r];
  // The loop runs one past the last statement, so a delivery recorded after all statements still
  // runs: with 5 statements and a position of 5, step 5 runs only the command.
  for (size_t i = 0; i <= statements.size(); ++i) {
    // A failing delivery command exits with status 1, as a failed statement does in exec.
    if (k.sms() && i == k.delivered_after[r] && system(delivery_command(r).c_str()) != 0) exit(1);
    if (i < statements.size()) exec(connections_[statements[i].first % kHandles], statements[i].second.c_str());
  }
}

}  // namespace kvt::bench
