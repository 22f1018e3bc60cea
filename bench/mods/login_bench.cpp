// Logins per second through Kvtotp's two stage methods in the stand-in
// server, beside the same statements sent by the MariaDB client alone, in
// one run against the test MariaDB (scripts/services). Each round runs one
// login both ways, alternately, so machine load hits both sides alike.
//
//   login_bench [rounds]      prints both rates and their ratio
//
// A software-token member is used, so no delivery command runs: what is
// measured is the modules' own work around the database.
#include <mysql.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "aaad_host.h"
#include "zendra_otp.h"

namespace {

using Clock = std::chrono::steady_clock;

const char *env(const char *name) {
  const char *v = getenv(name);
  if (!v || !*v) {
    fprintf(stderr, "login_bench: %s is not set; start scripts/services and source its env.sh\n", name);
    exit(2);
  }
  return v;
}

const char *kSelect1 =
    "select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, user_phone_number "
    "from OTP_member where user_name = '%s'";
const char *kSelect2 =
    "select OTP_flag, cast(aes_decrypt(OTP_number, '%s') as char), cast(aes_decrypt(OTP_number_prev, '%s') as "
    "char), cast(aes_decrypt(OTP_secret_key, '%s') as char), OTP_time, start_date, end_date, user_ip_address, "
    "user_email_address, OTP_fail_count from OTP_member where user_name = '%s'";
const char *kUpdate2 = "update OTP_member set OTP_number_prev = aes_encrypt('%s', '%s') where user_name = '%s'";
const char *kSeed = "bench-seed";
const char *kKey = "bench-key-0123456789";

void exec(MYSQL *db, const std::string &sql) {
  if (mysql_query(db, sql.c_str()) != 0) {
    fprintf(stderr, "login_bench: %s: %s\n", sql.c_str(), mysql_error(db));
    exit(1);
  }
  if (MYSQL_RES *r = mysql_store_result(db)) {
    while (mysql_fetch_row(r)) {
    }
    mysql_free_result(r);
  }
}

std::string fill(const char *tmpl, std::initializer_list<const char *> values) {
  std::string out;
  auto v = values.begin();
  for (const char *p = tmpl; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && v != values.end()) {
      out += *v++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The statements of one login, sent directly: the member select and the
// history row of the first request; the member select of the answer's
// password step, then the OTP step's select and update.
void direct_login(MYSQL *db, const std::string &otp) {
  exec(db, fill(kSelect1, {"bench"}));
  exec(db, "insert delayed into auth_log_01 (timestamp,user_name,user_real_name,dept_name,calling_station_id,"
           "framed_ip_address,nas_ip_address,nas_port_no,client_ip_address,user_policy_profile_name,auth_type,result,"
           "cause_code,cause,quarantine,extra_column1,extra_column2) values ('20260101000000','bench','','','','',"
           "'','','127.0.0.1','','OTP(1pass)','Y','','','0','','')");
  exec(db, fill(kSelect1, {"bench"}));
  exec(db, fill(kSelect2, {kSeed, kSeed, kSeed, "bench"}));
  exec(db, fill(kUpdate2, {otp.c_str(), kSeed, "bench"}));
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 2000;
  aaad_log_set_stream(nullptr);
  MYSQL *db = mysql_init(nullptr);
  if (!mysql_real_connect(db, "127.0.0.1", env("KVT_MYSQL_USER"), env("KVT_MYSQL_PASSWORD"), env("KVT_MYSQL_DB"),
                          static_cast<unsigned>(atoi(env("KVT_MYSQL_PORT"))), nullptr, 0)) {
    fprintf(stderr, "login_bench: %s\n", mysql_error(db));
    return 1;
  }
  exec(db, "delete from OTP_member where user_name = 'bench'");
  exec(db, std::string("insert into OTP_member (user_name, OTP_flag, OTP_status, OTP_secret_key) values ('bench', 8, "
                       "'1', aes_encrypt('") + kKey + "', '" + kSeed + "'))");

  std::string conf = std::string("main {\n password_seed = \"") + kSeed +
                     "\"\n}\nusers {\n bench {\n  Cleartext-Password = \"pw\"\n }\n}\n"
                     "modules {\n Kvtotp {\n  driver = AAAsql_mysql\n  server = 127.0.0.1\n  port = \"" +
                     env("KVT_MYSQL_PORT") + "\"\n  login = \"" + env("KVT_MYSQL_USER") + "\"\n  password = \"" +
                     env("KVT_MYSQL_PASSWORD") + "\"\n  radius_db = \"" + env("KVT_MYSQL_DB") +
                     "\"\n  num_sql_socks = 3\n  otp_number_reuse_prohibit_if_accept_access = no\n"
                     "  member_select1_query = \"" + kSelect1 + "\"\n  member_select2_query = \"" + kSelect2 +
                     "\"\n  member_update2_query = \"" + kUpdate2 + "\"\n }\n}\n";
  char err[256];
  CONF_SECTION *root = aaad_conf_parse(conf.c_str(), err, sizeof err);
  if (!root || aaad_main_config_load(root) < 0 || aaad_modules_init(KVT_MODULE_DIR) < 0) {
    fprintf(stderr, "login_bench: %s\n", root ? "cannot start the server" : err);
    return 1;
  }
  aaad_module *module = aaad_module_load("Kvtotp", err, sizeof err);
  void *instance = nullptr;
  CONF_SECTION *cs = aaad_conf_subsection(aaad_conf_subsection(root, "modules", nullptr), "Kvtotp", nullptr);
  if (!module || aaad_module_record(module)->instantiate(cs, &instance) < 0) {
    fprintf(stderr, "login_bench: cannot load Kvtotp: %s\n", err);
    return 1;
  }
  aaad_loaded loaded{module, instance};
  const CONF_SECTION *users = aaad_conf_subsection(root, "users", nullptr);

  Clock::duration through_modules{}, direct{};
  int accepted = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    REQUEST *first = aaad_request_new();
    aaad_request_add(first, AAAD_LIST_REQUEST, "User-Name", "bench");
    aaad_request_add(first, AAAD_LIST_REQUEST, "User-Password", "pw");
    aaad_lookup_user(users, first);
    aaad_process(&loaded, 1, first);
    std::string state = aaad_request_value(first, AAAD_LIST_REPLY, PW_STATE) ?: "";
    aaad_request_free(first);
    // The code the member's token shows now.
    char otp[16] = "";
    KVT_OTPAPI_GenerateTOTP(reinterpret_cast<const unsigned char *>(kKey), 6, otp, 6, 0);
    REQUEST *second = aaad_request_new();
    aaad_request_add(second, AAAD_LIST_REQUEST, "User-Name", "bench");
    aaad_request_add(second, AAAD_LIST_REQUEST, "User-Password", otp);
    aaad_request_add(second, AAAD_LIST_REQUEST, "State", state.c_str());
    aaad_lookup_user(users, second);
    aaad_process(&loaded, 1, second);
    accepted += second->reply->code == PW_AUTHENTICATION_ACK;
    aaad_request_free(second);
    auto t1 = Clock::now();
    direct_login(db, otp);
    auto t2 = Clock::now();
    through_modules += t1 - t0;
    direct += t2 - t1;
  }
  double per_module = rounds / std::chrono::duration<double>(through_modules).count();
  double per_direct = rounds / std::chrono::duration<double>(direct).count();
  printf("logins through Kvtotp:        %8.1f /s\n", per_module);
  printf("same statements, client only: %8.1f /s\n", per_direct);
  printf("ratio (modules / client):     %8.3f  (the modules add %.1f%% to the database time)\n",
         per_module / per_direct, (per_direct / per_module - 1) * 100);
  printf("logins accepted: %d of %d\n", accepted, rounds);
  aaad_module_record(module)->detach(instance);
  aaad_main_config_free();
  aaad_conf_free(root);
  exec(db, "delete from OTP_member where user_name = 'bench'");
  mysql_close(db);
  return 0;
}
