// The password step of Kvtotp (PRE_AUTH): member checks, the password, and
// the OTP challenge.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "decimal.h"
#include "account_state.h"
#include "escape.h"
#include "module_log.h"
#include "stage_boundary.h"
#include "otp_config.h"
#include "otp_delivery.h"
#include "otp_generator.h"
#include "otp_stage.h"
#include "reply_actions.h"
#include "set_user.h"
#include "signed_state.h"
#include "sql_pool.h"
#include "statement_run.h"
#include "template_format.h"
#include "secret_bytes.h"

namespace kvt::otp {
namespace {

// Handles the first pass of an OTP login. run skips requests that another Auth-Type owns, probe
// users and second passes, then loads the member row through a pooled SQL socket and checks the
// member's status. A request that already answers this module's challenge, or that comes from a
// NAS logging in with the OTP alone, is marked Auth-Type OTP for the authenticate step. Otherwise
// the password in config_items must match; then a one-pass NAS is let through, and any other NAS
// gets an OTP issued according to the member's flag and an Access-Challenge carrying State. finish
// and give_up release the socket on the way out.
constexpr const char *kFn = "pre_authenticate";

// NAS that log in with the OTP alone, in the order they are tested.
constexpr const char *kOtpOnlyNas[] = {"sshd", "remote", "vsftpd", "su-l", "OTP_1PASS"};

// Compares only the first strlen(prefix) characters, so a site named quorv-east also counts as
// quorv; a null site matches nothing.
bool site_is(const char *prefix) {
  const char *site = KVTRadMlibMainConfig.site;
  return site && strncmp(site, prefix, strlen(prefix)) == 0;
}

// Null on either side is never equal.
bool equal(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

bool is_otp_only_nas(const char *nas) {
  for (const char *n : kOtpOnlyNas)
    if (equal(nas, n)) return true;
  return false;
}

// The lengths are compared first, so same_secret only ever sees two strings of equal length.
bool same_password(const char *a, const char *b) {
  size_t la = strlen(a), lb = strlen(b);
  return la == lb && same_secret(a, b, la);
}

// The member's media digit and portal values of the insert statement.
const char *media_digit(const char *extra1) {
  // Only the first character of extra_column1 counts: S gives 1, E gives 2, A gives 3, anything
  // else gives 0.
  switch (extra1[0]) {
    case 'S': return "1";
    case 'E': return "2";
    case 'A': return "3";
    default: return "0";
  }
}

// Local time of a 14-digit stamp, read field by field without daylight saving.
time_t stamp_time(const char *stamp) {
  struct tm tm{};
  size_t len = strlen(stamp);
  // Fields past the end of a short stamp read as 0, so an 8-digit stamp gives midnight of its day.
  auto field = [&](size_t at, int width) { return at < len ? str_to_int_len(stamp + at, width) : 0; };
  tm.tm_year = field(0, 4) - 1900;
  tm.tm_mon = field(4, 2) - 1;
  tm.tm_mday = field(6, 2);
  tm.tm_hour = field(8, 2);
  tm.tm_min = field(10, 2);
  tm.tm_sec = field(12, 2);
  tm.tm_isdst = 0;
  return mktime(&tm);
}

// Lives for one pre_authenticate call; run sets user_ and sock_, and the helpers use them.
class PasswordStep {
 public:
  PasswordStep(OTPSQL_INST *inst, REQUEST *request)
      : inst_(inst), cfg_(*static_cast<otp_config *>(inst->config)), request_(request) {}

  int run();

 private:
  int finish(int result) {
    inst_->module->sql_finish_select_query(sock_, sql_config(inst_));
    pool_release_socket(inst_, sock_);
    KVTRadSlibValuePairDelete(&request_->packet->vps, PW_SQL_USER_NAME);
    return result;
  }
  // Used for exits with no select result left to finish: before the select ran, after it failed,
  // or after the challenge's own statements were finished.
  int give_up(int result) {
    pool_release_socket(inst_, sock_);
    KVTRadSlibValuePairDelete(&request_->packet->vps, PW_SQL_USER_NAME);
    return result;
  }
  void add_ok() { add_status_pair(request_, cfg_.reply, true); }
  const char *nas() const { return request_text(request_, PW_NAS_IDENTIFIER); }
  bool one_pass_nas() const { return equal(nas(), cfg_.nasid_message); }
  // The request answers this module's challenge to its user (checked once).
  bool answers_challenge() {
    // The optional keeps the first answer, because run asks twice; this step passes kLeave where
    // the authenticate step passes kTake.
    if (!answers_challenge_)
      answers_challenge_ =
          request_state_verifies(inst_, request_, cfg_.state_message, cfg_.otp_time, StateMemory::kLeave);
    return *answers_challenge_;
  }
  void add_connect_info(const char *email);
  int unknown_user();
  bool insert_member();
  int member_status(const char *status_text, int status);
  int password_mismatch();
  int issue_and_challenge(int otp_flag);
  int deliver(const char *otp, int otp_flag, const std::string (&to)[kMediumCount]);

  OTPSQL_INST *inst_;
  otp_config &cfg_;
  REQUEST *request_;
  const char *user_ = nullptr;
  SQLSOCK *sock_ = nullptr;
  std::optional<bool> answers_challenge_;
};

void PasswordStep::add_connect_info(const char *email) {
  if (cfg_.enable_reply_connect_info) kvt::add_connect_info(request_, cfg_.reply_attr_for_connect_info, email);
}

// Unknown users get an OK status pair and NOOP; only on a quorv site is the stored password
// removed and the request refused with a cause, unless it comes from the one-pass NAS.
int PasswordStep::unknown_user() {
  log_line(L_DBG, kFn, "unknown user, skipping..");
  add_ok();
  if (!site_is("quorv")) return RLM_MODULE_NOOP;
  KVTRadSlibValuePairDelete(&request_->config_items, PW_CLEARTEXT_PASSWORD);
  log_line(L_DBG, kFn, "Not found user, delete config password");
  if (!one_pass_nas()) reject(request_);
  if (!request_->cause_code[0]) KVT_SET_CAUSE(request_, err_auth_000, "");
  log_line(L_DBG, kFn, "Error code[%s][%s]", request_->cause_code, request_->errorstr);
  return RLM_MODULE_NOOP;
}

bool PasswordStep::insert_member() {
  log_line(L_DBG, kFn, "OTP_member insert/update for for user[%s]", user_);
  // An extra_column2 beginning with 0 marks a portal member: both portal values become 1, the last
  // one written with its own quotes, while otherwise the last value goes in as the bare word
  // OTP_portal_flag.
  bool portal = request_->extra_column2[0] == '0';
  auto statement = fill_statement(setting_plans(inst_), cfg_.member_insert1_query,
      {escaped(user_), escaped(request_->user_email_address), escaped(request_->user_emailex_address),
       escaped(request_->phone_number), escaped(request_->user_ip_address), media_digit(request_->extra_column1),
       portal ? "1" : "0", "", escaped(request_->extra_column3), portal ? "'1'" : "OTP_portal_flag"});
  return run_statement(inst_, sock_, kFn, statement, StatementKind::kQuery);
}

int PasswordStep::member_status(const char *status_text, int status) {
  // A status with an account-state rule is refused by that rule; otherwise status text 1 is the
  // only normal one. Both refusals still return OK because the refusal travels in the request, and
  // -1 means go on.
  if (const AccountStateRule *rule = account_state_rule(status, false)) {
    request_->ext_user = cfg_.token.set_ext_user_flag;
    reject(request_);
    add_ok();
    account_state_refuse(*rule, request_, kFn, user_);
    return finish(RLM_MODULE_OK);
  }
  if (strcmp(status_text, "1") != 0) {
    log_line(L_ERR, kFn, "OTP status is abnormal");
    reject(request_);
    add_status_pair(request_, cfg_.reply, false);
    // Status numbers below 16 report the status text; higher ones report the fail limit, worded
    // one way for the one-pass NAS and another way for all others.
    if (status < 16)
      KVT_SET_CAUSE(request_, err_auth_017_6, status_text);
    else if (one_pass_nas())
      KVT_SET_CAUSE(request_, err_auth_018_1, KVTRadMlibMainConfig.max_fail_count);
    else
      KVT_SET_CAUSE(request_, err_auth_018_3, KVTRadMlibMainConfig.max_fail_count);
    return finish(RLM_MODULE_OK);
  }
  return -1;  // the member may go on
}

int PasswordStep::password_mismatch() {
  log_line(L_ERR, kFn, "user password does not match for user[%s]", user_);
  if (!one_pass_nas()) reject(request_);
  // On a drevonta site extra_column3 is read as a 14-digit expiry stamp: before that time the
  // cause is err_auth_001, from it on err_auth_001_0.
  if (site_is("drevonta")) {
    log_line(L_INFO, kFn, "User[%s] over expired time[%s]", user_, request_->extra_column3);
    if (time(nullptr) < stamp_time(request_->extra_column3))
      KVT_SET_CAUSE(request_, err_auth_001);
    else
      KVT_SET_CAUSE(request_, err_auth_001_0);
  } else if (!request_->cause_code[0]) {
    KVT_SET_CAUSE(request_, err_auth_001);
  }
  return finish(RLM_MODULE_OK);
}

// Sends the OTP to the addresses copied out of the member row.
int PasswordStep::deliver(const char *otp, int otp_flag, const std::string (&to)[kMediumCount]) {
  // Names for the three media in the order SMS, first e-mail, second e-mail, the same order as the
  // to array.
  static const DeliveryWords kWords = {
      kFn,
      {"SMS", "E-MAIL1", "E-MAIL2"},
      {"phone_number", "user_email_address", "user_emailex_address"},
      {"SMS", "E-MAIL1", "External E-MAIL2"},
      {"SMS", "E-mail", "External E-mail"},
      false,
      false,
  };
  const DeliverySettings &d = cfg_.delivery;
  MailCommands mail(d, setting_plans(inst_), otp);
  MediumJob jobs[kMediumCount];
  for (int m = 0; m < kMediumCount; ++m) {
    MediumJob &job = jobs[m];
    // A medium is used only when the member's flag has its bit and the address is neither empty
    // nor the text 1; unselected jobs are still handed to deliver_otp.
    job.selected = otp_flag & medium_bit(m);
    if (!job.selected || to[m].empty() || to[m] == "1") continue;
    job.destination = to[m].c_str();
    if (m != kSms)
      job.command = mail.to(job.destination);
    else
      job.command = sms_command(setting_plans(inst_), d.sms_message, d.sms_cmd, otp, d.sms_sender, job.destination);
  }
  return deliver_otp(kWords, user_, otp, jobs);
}

int PasswordStep::issue_and_challenge(int otp_flag) {
  // Flags 1 to 7 issue and send a new OTP, and flags 8 and 9 need none. Any other flag sets failed
  // to the flag itself and is refused; flag 0 leaves failed at 0, which also equals the flag.
  int failed = 0;
  if (otp_flag >= 1 && otp_flag <= 7) {
    // Phone, e-mail and external e-mail, copied before the update: the row
    // goes with the statement, or with a lost connection connected again.
    const std::string to[kMediumCount] = {column_text(sock_->row[5]), column_text(sock_->row[3]),
                                          column_text(sock_->row[4])};
    char otp[kOtpBufferSize];
    otp_get_random(otp, static_cast<size_t>(cfg_.otp_length), otp_kind(cfg_.otp_type));
    // The expiry is now plus otp_time seconds.
    std::string expiry = time_stamp(time(nullptr) + cfg_.otp_time);
    const char *seed = KVTRadMlibMainConfig.password_seed;
    auto statement = fill_statement(setting_plans(inst_), cfg_.member_update1_query,
                                    {otp, seed ? seed : "", expiry, escaped(user_)});
    // The OTP is stored before it is sent, so a database failure sends nothing.
    if (!run_statement(inst_, sock_, kFn, statement, StatementKind::kQuery, {otp})) return finish(RLM_MODULE_FAIL);
    failed = deliver(otp, otp_flag, to);
    wipe(otp, sizeof otp);
  } else if (otp_flag != 8 && otp_flag != 9) {
    failed = otp_flag;
  }
  // Refuses when deliver answers the flag itself, or for the flags handled above.
  if (failed == otp_flag) {
    log_line(L_DBG, kFn, "the media was not specified for the OTP number transfer");
    reject(request_);
    KVT_SET_CAUSE(request_, err_auth_017_9);
    return finish(RLM_MODULE_OK);
  }

  log_line(L_DBG, kFn, "sending Access-Challenge");
  request_->reply->code = PW_ACCESS_CHALLENGE;
  add_reply_pair(request_, "State", state_make(inst_, cfg_.state_message, user_, request_->timestamp).c_str());
  add_reply_pair(request_, "Reply-Message", cfg_.challenge_prompt);
  set_auth_type_otp(request_);
  // The reply is already set to Access-Challenge, but the result is FAIL when the login history
  // cannot be written.
  bool logged = run_statement(inst_, sock_, kFn, login_history_statement(request_), StatementKind::kQuery);
  inst_->module->sql_finish_query(sock_, sql_config(inst_));
  return give_up(logged ? RLM_MODULE_OK : RLM_MODULE_FAIL);
}

int PasswordStep::run() {
  if (debug_flag)
    debug_line(kFn, "######################### otp_pre_authenticate #########################");
  // An Auth-Type other than OTP already set leaves the request to its owner.
  if (const VALUE_PAIR *auth_type = KVTRadSlibValuePairFind(request_->config_items, PW_AUTH_TYPE);
      auth_type && strcmp(auth_type->vp_strvalue, "OTP") != 0) {
    log_line(L_DBG, kFn, "already find Auth-Type=%s, skipping..", auth_type->vp_strvalue);
    return RLM_MODULE_NOOP;
  }
  const VALUE_PAIR *user_pair = KVTRadSlibValuePairFind(request_->packet->vps, PW_USER_NAME);
  if (!user_pair || user_pair->length == 0) {
    log_line(L_ERR, kFn, "zero length username not permitted");
    return RLM_MODULE_NOTFOUND;
  }
  user_ = user_pair->vp_strvalue;
  const char *probe = KVTRadMlibMainConfig.check_aaamon_user;
  // A request that check_user matches against check_aaamon_user is skipped.
  if (probe && *probe && check_user(request_, probe)) return RLM_MODULE_NOOP;
  // A sockfd of -1 marks a second pass of the same request, which is skipped.
  if (request_->packet->sockfd == -1) {
    log_line(L_DBG, kFn, "it's second authenticate, skipping..");
    return RLM_MODULE_NOOP;
  }
  // A challenge answer goes on even when find_user is unset; other requests need a found user.
  if (answers_challenge())
    log_line(L_DBG, kFn, "==========================>23");
  else if (!request_->find_user)
    return unknown_user();

  const VALUE_PAIR *password = request_->password;
  if (!password || password->attribute != PW_USER_PASSWORD) {
    log_line(L_DBG, kFn, "need 'User-Password' attribute, skipping..");
    return RLM_MODULE_NOOP;
  }
  char sql_user[kMaxUserName];
  if (set_user(inst_, request_, sql_user) < 0) {
    log_line(L_ERR, kFn, "SQL set user fail");
    return RLM_MODULE_FAIL;
  }
  if (!(sock_ = pool_get_socket(inst_))) {
    log_line(L_ERR, kFn, "SQL socket is NULL");
    KVTRadSlibValuePairDelete(&request_->packet->vps, PW_SQL_USER_NAME);
    return RLM_MODULE_FAIL;
  }
  // On a drevonta site the member row is written from the request's user data before it is read.
  if (site_is("drevonta") && !insert_member()) return give_up(RLM_MODULE_FAIL);
  auto select = fill_statement(setting_plans(inst_), cfg_.member_select1_query, {escaped(user_)});
  if (!run_statement(inst_, sock_, kFn, select, StatementKind::kSelect)) return give_up(RLM_MODULE_FAIL);
  if (pool_fetch_row(sock_, inst_) != 0) {
    log_line(L_ERR, kFn, "database fetch error");
    return finish(RLM_MODULE_FAIL);
  }
  OTPSQL_ROW row = sock_->row;
  if (!row) {
    log_line(L_ERR, kFn, "no data");
    reject(request_);
    set_fixed_cause(request_, "err_auth_999", "no data [OTP_member]");
    return finish(RLM_MODULE_OK);
  }
  // row[0] (the OTP flag), row[1] (the status number) and row[2] (its text) must all be present,
  // while the address columns may be empty.
  for (int col = 0; col < 3; ++col) {
    if (!row[col] || !*row[col]) {
      log_line(L_ERR, kFn, "row[%d] is NULL", col);
      return finish(RLM_MODULE_FAIL);
    }
    log_line(L_DBG, kFn, "row[%d] is [%s]", col, row[col]);
  }

  if (int r = member_status(row[2], decimal_int(row[1])); r >= 0) return r;
  log_line(L_DBG, kFn, "OTP status is normal");
  add_ok();

  // Auth-Type OTP hands the answer to the authenticate step; no password is checked on this pass.
  if (answers_challenge()) {
    log_line(L_DBG, kFn, "found response to Access-Challenge");
    log_line(L_DBG, kFn, "add attribute Auth-Type=OTP");
    set_auth_type_otp(request_);
    return finish(RLM_MODULE_OK);
  }
  if (is_otp_only_nas(nas())) {
    log_line(L_DBG, kFn, "found NAS-Identifier - \"sshd\" or \"vsftpd\" or \"remote\" or \"su-l\" or \"OTP_1PASS\"");
    log_line(L_DBG, kFn, "add attribute Auth-Type=OTP");
    set_auth_type_otp(request_);
    // A fresh State replaces any State in the request itself, so the authenticate step's State
    // check can pass in the same request and the password is taken as the OTP.
    if (VALUE_PAIR *state = KVTRadSlibValuePairMake(
            "State", state_make(inst_, cfg_.state_message, user_, request_->timestamp).c_str(), T_OP_EQ)) {
      KVTRadSlibValuePairDelete(&request_->packet->vps, PW_STATE);
      KVTRadSlibValuePairAdd(&request_->packet->vps, state);
    }
    if (request_->reply->code == PW_AUTHENTICATION_ACK) add_connect_info(row[3]);
    return finish(RLM_MODULE_OK);
  }
  // Without a stored password in config_items the request is refused.
  const VALUE_PAIR *stored = KVTRadSlibValuePairFind(request_->config_items, PW_CLEARTEXT_PASSWORD);
  if (!stored) {
    log_line(L_DBG, kFn, "not found password attribute in config_items");
    reject(request_);
    set_fixed_cause(request_, "err_auth_999", "not found password attribute in config_items");
    return finish(RLM_MODULE_OK);
  }
  if (!same_password(stored->vp_strvalue, password->vp_strvalue)) return password_mismatch();
  // The one-pass NAS logs in with the password alone and is sent no OTP.
  if (one_pass_nas()) {
    log_line(L_DBG, kFn, "OnePass authenticate NAS");
    add_connect_info(row[3]);
    return finish(RLM_MODULE_OK);
  }
  // The flag in row[0] chooses the media for the OTP.
  return issue_and_challenge(decimal_int(row[0]));
}

}  // namespace

int pre_authenticate(void *instance, REQUEST *request) {
  return PasswordStep(static_cast<OTPSQL_INST *>(instance), request).run();
}

}  // namespace kvt::otp

extern "C" __attribute__((visibility("default"))) int otp_pre_authenticate(void *instance, REQUEST *request) {
  return kvt::run_stage("pre_authenticate", kvt::otp::pre_authenticate, instance, request);
}
