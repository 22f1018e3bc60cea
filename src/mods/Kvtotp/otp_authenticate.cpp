// The OTP step of Kvtotp (AUTH): the answer to a challenge is checked
// against the stored OTP or the member's token, with failure counting,
// expiry and the allowed time window.
#include <zendra_otp.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "escape.h"
#include "decimal.h"
#include "hw_token.h"
#include "module_log.h"
#include "stage_boundary.h"
#include "otp_compare.h"
#include "otp_config.h"
#include "otp_reuse.h"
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

// Checks the answer to this module's OTP challenge for one request. run gates the request on the
// user name, any verdict already in the reply code and the State, then loads the member row
// through a pooled SQL socket and reads the member's flag from row[0]. Flag 8 generates a software
// TOTP from the key in row[3], flag 9 asks the hardware token record, and any other flag takes the
// stored OTP in row[1]. The typed answer is compared directly, then across the token windows;
// accept checks the time limits and records the used OTP, while mismatch counts the failure. Every
// exit after the socket is taken goes through end, or through accept's own release.
constexpr const char *kFn = "authenticate";
constexpr size_t kOtpSize = 32;      // typed and expected OTPs: at most 31 characters
constexpr size_t kKeySize = 128;     // the software key as handed to the OTP library

// Treats a null column or parameter the same as an empty one.
bool empty(const char *s) { return !s || !*s; }

// Lives for one authenticate call: run fills user_, sock_ and typed_, and the helpers share them
// until the socket is given back.
class OtpStep {
 public:
  OtpStep(OTPSQL_INST *inst, REQUEST *request)
      : inst_(inst), cfg_(*static_cast<otp_config *>(inst->config)), request_(request) {}
  // Clears the typed and expected OTPs from the object's memory on every way out of run, since the
  // object is built and destroyed within one call.
  ~OtpStep() {
    wipe(typed_, sizeof typed_);
    wipe(expected_, sizeof expected_);
  }

  int run();

 private:
  // Ends the call: finish-select when asked, the handle back, SQL-User-Name gone.
  int end(int result, bool finish_select = true) {
    // mismatch finishes the member select itself before its updates, so it passes false.
    if (finish_select) inst_->module->sql_finish_select_query(sock_, sql_config(inst_));
    pool_release_socket(inst_, sock_);
    KVTRadSlibValuePairDelete(&request_->packet->vps, PW_SQL_USER_NAME);
    return result;
  }
  // Refuses the request and hands back the configured State message, with the ext_user flag the
  // token settings ask for.
  void reject_with_state() {
    request_->ext_user = cfg_.token.set_ext_user_flag;
    request_->reply->code = PW_AUTHENTICATION_REJECT;
    add_reply_pair(request_, "State", cfg_.state_message);
  }
  // Deletes every pair of the status attribute, then adds the status pair.
  void replace_status_pair(bool ok) {
    const char *attr = ok ? cfg_.reply.reply_attr_for_user_status_ok : cfg_.reply.reply_attr_for_user_status_error;
    if (const DICT_ATTR *da = attr ? KVTRadSlibDictAttrByName(attr) : nullptr)
      KVTRadSlibValuePairDelete(&request_->reply->vps, da->attr);
    add_status_pair(request_, cfg_.reply, ok);
  }
  // Refusal for token problems: it marks the request as an OTP failure, fills the cause from the
  // named template of the main error settings, and ends with HANDLED rather than REJECT.
  int token_refused(const char *cause, char *ERRCFG::*tmpl, std::initializer_list<TemplateArg> args = {}) {
    request_->reply->code = PW_AUTHENTICATION_REJECT;
    add_status_pair(request_, cfg_.reply, false);
    request_->otp_fail = 1;
    set_cause(request_, cause, KVTRadMlibMainConfig.errcfg.*tmpl, args);
    return end(RLM_MODULE_HANDLED);
  }
  // The same rule serves the direct compare, both window searches and the reuse check, so all of
  // them accept the same forms of an answer.
  CompareRule rule() const {
    return CompareRule{cfg_.token.compare_max_otp_length, cfg_.token.forward_scan != 0, cfg_.otp_length};
  }
  HwPolicy hw_policy() const {
    return HwPolicy{cfg_.otp_length, cfg_.token.compare_max_otp_correction_time, cfg_.otp_time, false, kFn,
                    "hw_otp_correction_time"};
  }
  bool reused(OTPSQL_ROW row) const;
  // Used both when the reuse check finds the answer before any compare and when the update in
  // accept changes no row.
  int refuse_reused() {
    log_line(L_ERR, kFn, "OTP password is one time password that is already in use for user[%s]", user_);
    reject_with_state();
    KVT_SET_CAUSE(request_, err_auth_017_0);
    return end(RLM_MODULE_REJECT);
  }
  int expected_otp(OTPSQL_ROW row, int flag);
  bool window_match(int flag);
  // The member row's select.
  Statement member_select() const {
    // A missing password seed is passed as an empty string in all three seed places of the
    // statement.
    const char *seed = KVTRadMlibMainConfig.password_seed ? KVTRadMlibMainConfig.password_seed : "";
    return fill_statement(setting_plans(inst_), cfg_.member_select2_query, {seed, seed, seed, escaped(user_)});
  }
  void site_status(int count);
  int mismatch(OTPSQL_ROW row, int flag);
  int accept(OTPSQL_ROW row, int flag);

  OTPSQL_INST *inst_;
  otp_config &cfg_;
  REQUEST *request_;
  // Points into the request's User-Name pair once run sets it; empty until then.
  const char *user_ = "";
  // Held from pool_get_socket in run until end or accept gives it back.
  SQLSOCK *sock_ = nullptr;
  // What the user typed: the Realm when the request has one, else User-Password, cut to 31
  // characters.
  char typed_[kOtpSize] = {};
  char expected_[kOtpSize] = {};
  // Hardware token state, used only for flag 9; its first_time decides whether accept stores the
  // token's offset.
  LazyHwCheck hw_;
  // Set when the first hardware try reports ApiKind::kAgent1010; mismatch then lets the agent
  // decide whether a failure is stored.
  bool hw_agent_ = false;
};

// An OTP accepted before is refused in every form the compare rule would
// take: typed as password or as Realm, whole or partial.
bool OtpStep::reused(OTPSQL_ROW row) const {
  // With the prohibition setting off, nothing is checked and row[2] is never read.
  if (!cfg_.otp_number_reuse_prohibit_if_accept_access) return false;
  return otp_reused(row[2], {request_->password->vp_strvalue, request_text(request_, PW_REALM), typed_}, rule());
}

// Fills expected_ (or the hardware check); answers -1 to go on, else the
// result of the call.
int OtpStep::expected_otp(OTPSQL_ROW row, int flag) {
  // Flag 8 takes the member's software key from row[3], flag 9 goes to the token record, and any
  // other flag uses the OTP stored in row[1].
  if (flag == 8) {
    if (empty(row[3])) {
      log_line(L_ERR, kFn, "row[3] is NULL");
      KVT_SET_CAUSE(request_, err_auth_018_6);
      return end(RLM_MODULE_REJECT);
    }
    unsigned char key[kKeySize];
    // key_used is the part of key the preparation wrote, and only that part is wiped afterwards.
    size_t key_used = prepare_sw_key(row[3], key, sizeof key);
    // The length is cut to fit expected_ with its terminator: otp_length 6 gives 6 characters, 40
    // gives 31.
    int length = cfg_.otp_length < static_cast<int>(kOtpSize) ? cfg_.otp_length : static_cast<int>(kOtpSize) - 1;
    // An offset of 0 asks for the OTP of the current time step.
    KVT_OTPAPI_GenerateTOTP(key, length, expected_, length, 0);
    wipe(key, key_used);
    return -1;
  }
  if (flag == 9) {
    // A database failure answers FAIL without finishing the select; a member without a token is
    // refused as a token problem.
    switch (hw_otp_select(inst_, request_, cfg_.hw_otp_select_query, cfg_.token, hw_->record)) {
      case RecordOutcome::kDatabaseFailure: return end(RLM_MODULE_FAIL, false);
      case RecordOutcome::kNoToken: return token_refused("err_auth_018_6", &ERRCFG::err_auth_018_6);
      case RecordOutcome::kLoaded: break;
    }
    // The kind of API the first try reports decides the rest; an unknown kind is refused with the
    // record's API code in the cause.
    ApiKind kind = hw_first_try(request_, cfg_.token, hw_policy(), user_, typed_, *hw_);
    if (kind == ApiKind::kUnknown)
      return token_refused("err_auth_021", &ERRCFG::err_auth_021, {hw_->record.api_code});
    hw_agent_ = kind == ApiKind::kAgent1010;
    KVTRadSlibStrLCpyFunc(expected_, hw_->expected, sizeof expected_);
    return -1;
  }
  // A stored-OTP member with nothing in row[1] is rejected without a cause of its own.
  if (empty(row[1])) {
    log_line(L_ERR, kFn, "row[1] is NULL");
    return end(RLM_MODULE_REJECT);
  }
  KVTRadSlibStrLCpyFunc(expected_, row[1], sizeof expected_);
  return -1;
}

// The token windows; a hit beyond otp_time steps counts as no match.
bool OtpStep::window_match(int flag) {
  // Stays empty for flags other than 8 and 9, so those members get no second chance after the
  // direct compare.
  std::optional<WindowHit> hit;
  if (flag == 8) {
    unsigned char key[kKeySize];
    // The key is prepared again from the row, because expected_otp wiped its copy.
    size_t key_used = prepare_sw_key(sock_->row[3], key, sizeof key);
    int length = cfg_.otp_length < static_cast<int>(kOtpSize) ? cfg_.otp_length : static_cast<int>(kOtpSize) - 1;
    hit = window_search(
        "sw_correction_time", cfg_.token.compare_max_otp_correction_time, KVT_OTPAPI_STEP_SECONDS,
        [&](int steps, char *out, size_t size) {
          // Cuts the length to the search's buffer, keeping room for the terminator.
          int n = length < static_cast<int>(size) ? length : static_cast<int>(size) - 1;
          KVT_OTPAPI_GenerateTOTP(key, n, out, n, steps * KVT_OTPAPI_STEP_SECONDS);
        },
        typed_, rule());
    wipe(key, key_used);
  } else if (flag == 9) {
    hit = hw_window(request_, cfg_.token, hw_policy(), typed_, *hw_, rule());
  }
  if (!hit || hit->step > cfg_.otp_time) return false;
  // The matched window value replaces expected_, so accept records the OTP actually used; the
  // temporary copy is then wiped.
  KVTRadSlibStrLCpyFunc(expected_, hit->expected.c_str(), sizeof expected_);
  wipe(hit->expected.data(), hit->expected.size());
  return true;
}

// The status pair by which the site "quorv" tells the member's failure
// count: the error pair at every multiple of max_fail_count.
void OtpStep::site_status(int count) {
  // With max 5, counts 5 and 10 log at error level and give the error pair; count 3 gives the OK
  // pair with cause err_auth_018_2; max 0 or count 0 always take the OK branch.
  int max = KVTRadMlibMainConfig.max_fail_count;
  if (max != 0 && count != 0 && count % max == 0) {
    log_line(L_ERR, kFn, "OTP fail count is [%d]/[%d]", count, max);
    replace_status_pair(false);
  } else {
    debug_line(kFn, "OTP count is [%d]/[%d]", count, max);
    KVT_SET_CAUSE(request_, err_auth_018_2, count, count, count);
    replace_status_pair(true);
  }
}

// Rejects the answer with State, picks the cause and stores the failure unless the hardware agent
// handles it; the site's status follows the count only for a found member on a site whose name
// begins with quorv.
int OtpStep::mismatch(OTPSQL_ROW row, int flag) {
  log_line(L_ERR, kFn, "OTP number does not match for user[%s]", user_);
  reject_with_state();
  const char *site = KVTRadMlibMainConfig.site;
  bool site_counts = request_->find_user && site && strncmp(site, "quorv", 5) == 0;
  // On a quorv site with a found member the cause is left to site_status.
  if (request_->find_user && !site_counts)
    KVT_SET_CAUSE(request_, err_auth_017);
  else if (!request_->find_user && !request_->cause_code[0])
    KVT_SET_CAUSE(request_, err_auth_000);
  // The count is taken from row[9] before the select is finished, because the row belongs to that
  // select.
  int count_read = count_up(decimal_int(row[9]));  // an empty count is 0
  inst_->module->sql_finish_select_query(sock_, sql_config(inst_));
  // When the agent's answer does not count, the quorv status uses the count read from the row, not
  // one read back from the database.
  if (flag == 9 && hw_agent_ && !agent_counts_failure(*hw_)) {
    // The agent's answer gives the cause; no failure is stored.
    if (site_counts) site_status(count_read);
    agent_cause(request_, *hw_, user_);
    return end(RLM_MODULE_REJECT, false);
  }
  // Runs and finishes member_update3 for the user; false on any database failure.
  auto count_failure = [&] {
    return run_and_finish(inst_, sock_, kFn,
                          fill_statement(setting_plans(inst_), cfg_.member_update3_query, {escaped(user_)}));
  };
  bool counted;
  if (!site_counts) {
    counted = count_failure();
  } else {
    // The site's status follows the count the database holds after this
    // failure, read back in the same transaction (and by the attempt that
    // committed): other servers counting the same member at the same moment
    // never make two logins see one count.
    int stored = 0;
    // The step fails if the update, the select back or the fetch fails, and the stored count is
    // used only when the transaction succeeds.
    counted = run_transaction(inst_, sock_, kFn, [&] {
      if (!count_failure() || !run_statement(inst_, sock_, kFn, member_select(), StatementKind::kSelect)) return false;
      bool read = pool_fetch_row(sock_, inst_) == 0 && sock_->row;
      if (read) stored = decimal_int(sock_->row[9]);
      else log_line(L_ERR, kFn, "database fetch error");
      inst_->module->sql_finish_select_query(sock_, sql_config(inst_));
      return read;
    });
    if (counted) site_status(stored);
  }
  if (!counted) log_line(L_ERR, kFn, "the failure of user[%s] could not be counted", user_);
  // A failure that could not be stored turns the reject into FAIL.
  return end(counted ? RLM_MODULE_REJECT : RLM_MODULE_FAIL, false);
}

// Checks the member's time limits, records expected_ as the used OTP and answers ACK; every
// refusal here goes out with State.
int OtpStep::accept(OTPSQL_ROW row, int flag) {
  // The time is read only when a stored time is there to compare with it.
  std::string now_text;
  long long now_value = 0;
  // Reads the clock at most once and keeps its text too, so the log lines show the same time that
  // was compared.
  auto now = [&] {
    if (now_text.empty()) now_value = stamp_value((now_text = time_stamp(time(nullptr))).c_str());
    return now_value;
  };
  // The expiry in row[4] belongs to the stored OTP, so it is skipped for flags 8 and 9, whose OTPs
  // come from the clock; an empty column means no limit.
  if (flag != 8 && flag != 9 && !empty(row[4]) && now() > stamp_value(row[4])) {
    log_line(L_ERR, kFn, "OTP time expired, current time[%s] > OTP time[%s] for user[%s]", now_text.c_str(), row[4],
             user_);
    reject_with_state();
    KVT_SET_CAUSE(request_, err_auth_017_1);
    return end(RLM_MODULE_REJECT);
  }
  // The allowed start in row[5] and end in row[6] apply to every flag; an empty column leaves that
  // side open.
  if (!empty(row[5]) && now() < stamp_value(row[5])) {
    log_line(L_ERR, kFn, "OTP allowed time unreached, current time[%s] < OTP allowed start time[%s] for user[%s]",
             now_text.c_str(), row[5], user_);
    reject_with_state();
    KVT_SET_CAUSE(request_, err_auth_017_7, row[5]);
    return end(RLM_MODULE_REJECT);
  }
  if (!empty(row[6]) && now() > stamp_value(row[6])) {
    log_line(L_ERR, kFn, "OTP allowed time over, current time[%s] > OTP allowed end time[%s] for user[%s]",
             now_text.c_str(), row[6], user_);
    reject_with_state();
    KVT_SET_CAUSE(request_, err_auth_017_8, row[6]);
    return end(RLM_MODULE_REJECT);
  }
  // The member's address and e-mail for the reply, copied before the update:
  // the row goes with it, or with a lost connection connected again.
  const std::string address = column_text(row[7]), email = column_text(row[8]);
  const char *seed = KVTRadMlibMainConfig.password_seed ? KVTRadMlibMainConfig.password_seed : "";
  std::string used = escaped(expected_);
  // member_update2 receives the used OTP, the seed and the user in the places of the configured
  // template.
  auto statement = fill_statement(setting_plans(inst_), cfg_.member_update2_query, {used, seed, escaped(user_)});
  if (!run_statement(inst_, sock_, kFn, statement, StatementKind::kQuery, {expected_}))
    return end(RLM_MODULE_FAIL);
  // The statement records the OTP only while it is unused: when it changed
  // nothing, another login (on this server or another) took it first.
  bool taken = pool_affected_rows(sock_, inst_) == 0;
  inst_->module->sql_finish_query(sock_, sql_config(inst_));
  if (taken) return refuse_reused();
  request_->ext_user = cfg_.token.set_ext_user_flag;
  request_->reply->code = PW_AUTHENTICATION_ACK;
  if (cfg_.reply.enable_reply_user_ip_address && !address.empty())
    add_reply_pair(request_, cfg_.reply.reply_attr_for_user_ip_address, address.c_str());
  if (cfg_.enable_reply_connect_info) add_connect_info(request_, cfg_.reply_attr_for_connect_info, email.c_str());
  // The member select is finished only now, after the reply pairs were built from the copies.
  inst_->module->sql_finish_select_query(sock_, sql_config(inst_));
  pool_release_socket(inst_, sock_);
  // The token's offset is stored after the socket is given back, and only when first_time says so.
  if (hw_.first_time()) hw_otp_offset_update(inst_, request_, cfg_.hw_otp_management_update_offset_query, hw_->record);
  KVTRadSlibValuePairDelete(&request_->packet->vps, PW_SQL_USER_NAME);
  return RLM_MODULE_OK;
}

int OtpStep::run() {
  if (debug_flag) debug_line(kFn, "######################### otp_authenticate #########################");
  const VALUE_PAIR *user_pair = KVTRadSlibValuePairFind(request_->packet->vps, PW_USER_NAME);
  if (!user_pair || user_pair->length == 0) {
    log_line(L_ERR, kFn, "zero length username not permitted");
    return RLM_MODULE_NOOP;
  }
  user_ = user_pair->vp_strvalue;
  KVTRadSlibStrLCpyFunc(request_->authname, "OTP(2pass)", sizeof request_->authname);
  if (KVTRadMlibMainConfig.allow_all_user) {
    log_line(L_INFO, kFn, "set allow accept all user");
    request_->find_user = 1;
    set_fixed_cause(request_, "err_auth_999", "Set allow accept all user");
    return RLM_MODULE_OK;
  }
  if (!request_->password || request_->password->attribute != PW_USER_PASSWORD) {
    log_line(L_ERR, kFn, "attribute \"User-Password\" is required for authenticate");
    return RLM_MODULE_INVALID;
  }
  // A verdict already in the reply code ends this step at once: ACK and challenge answer OK,
  // reject answers REJECT, and each is named a one-pass login.
  switch (request_->reply->code) {
    case PW_AUTHENTICATION_ACK:
      KVTRadSlibStrLCpyFunc(request_->authname, "OTP(1pass)", sizeof request_->authname);
      log_line(L_INFO, kFn, "accept state... for user[%s]", user_);
      return RLM_MODULE_OK;
    case PW_ACCESS_CHALLENGE:
      KVTRadSlibStrLCpyFunc(request_->authname, "OTP(1pass)", sizeof request_->authname);
      log_line(L_INFO, kFn, "challenge state... for user[%s]", user_);
      return RLM_MODULE_OK;
    case PW_AUTHENTICATION_REJECT:
      KVTRadSlibStrLCpyFunc(request_->authname, "OTP(1pass)", sizeof request_->authname);
      log_line(L_INFO, kFn, "reject code[%s]", request_->errorstr);
      return RLM_MODULE_REJECT;
    default:
      break;
  }
  // This step passes StateMemory::kTake where pre_authenticate passes kLeave.
  if (!request_state_verifies(inst_, request_, cfg_.state_message, cfg_.otp_time, StateMemory::kTake)) {
    const char *state = request_text(request_, PW_STATE);
    debug_line(kFn, "no 'State' attribute or not match 'State' value[%s/%s][%s]", cfg_.state_message,
               state ? state : "NULL", user_);
    return RLM_MODULE_NOOP;
  }
  debug_line(kFn, "OTP login of user[%s]", user_);
  char sql_user[kMaxUserName];
  if (set_user(inst_, request_, sql_user) < 0) {
    log_line(L_ERR, kFn, "SQL set user fail");
    return RLM_MODULE_REJECT;
  }
  if (!(sock_ = pool_get_socket(inst_))) {
    log_line(L_ERR, kFn, "SQL socket is NULL");
    KVTRadSlibValuePairDelete(&request_->packet->vps, PW_SQL_USER_NAME);
    return RLM_MODULE_REJECT;
  }
  // A select that failed is ended without finishing it.
  if (!run_statement(inst_, sock_, kFn, member_select(), StatementKind::kSelect)) return end(RLM_MODULE_REJECT, false);
  if (pool_fetch_row(sock_, inst_) != 0) {
    log_line(L_ERR, kFn, "database fetch error");
    return end(RLM_MODULE_REJECT);
  }
  OTPSQL_ROW row = sock_->row;
  if (!row) {
    log_line(L_ERR, kFn, "no data");
    reject_with_state();
    set_fixed_cause(request_, "err_auth_999", "no data [OTP_member]");
    return end(RLM_MODULE_REJECT);
  }
  if (empty(row[0])) {
    log_line(L_ERR, kFn, "row[0] is NULL");
    return end(RLM_MODULE_REJECT);
  }
  debug_line(kFn, "row[0] is [%s], stored OTP %s, secret key %s", row[0], empty(row[1]) ? "absent" : "present",
             empty(row[3]) ? "absent" : "present");
  // The flag chooses how the expected OTP is made.
  int flag = decimal_int(row[0]);

  const char *realm = request_text(request_, PW_REALM);
  // A Realm takes precedence over User-Password as the typed answer.
  KVTRadSlibStrLCpyFunc(typed_, realm ? realm : request_->password->vp_strvalue, sizeof typed_);
  // Reuse is checked before any OTP is generated, so a reused answer is refused even when it would
  // match.
  if (reused(row)) return refuse_reused();
  // -1 means expected_ is ready; any other value is the result of a call already ended.
  if (int r = expected_otp(row, flag); r >= 0) return r;

  // The window search runs only when the direct compare finds no match.
  bool match = compare_otp(expected_, typed_, rule()) != Match::kNone || window_match(flag);
  return match ? accept(row, flag) : mismatch(row, flag);
}

}  // namespace

// A fresh step is built for each request, so nothing carries over between requests.
int authenticate(void *instance, REQUEST *request) {
  return OtpStep(static_cast<OTPSQL_INST *>(instance), request).run();
}

}  // namespace kvt::otp

extern "C" __attribute__((visibility("default"))) int otp_authenticate(void *instance, REQUEST *request) {
  return kvt::run_stage("authenticate", kvt::otp::authenticate, instance, request);
}
