// The verification of a typed OTP in Kvtdouble: reuse, the expected OTP of
// the member's kind, windows for tokens, failure counting and the lock,
// expiry and the allowed window.
#include <zendra_otp.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "escape.h"
#include "decimal.h"
#include "double_stage.h"
#include "hw_token.h"
#include "module_log.h"
#include "otp_compare.h"
#include "otp_reuse.h"
#include "reply_actions.h"
#include "sql_pool.h"
#include "statement_run.h"
#include "secret_bytes.h"

namespace kvt::dbl {
namespace {

constexpr size_t kTypedSize = 32;  // the typed OTP: at most 31 characters

bool empty(const char *s) { return !s || !*s; }
bool eq(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

enum class Verdict { kMatch, kNoMatch, kExpired };

class Verification {
 public:
  explicit Verification(PostAuth &c) : c_(c), row_(c.first->row), flag_(c.otp_flag) {}
  ~Verification() {
    wipe(typed_, sizeof typed_);
    wipe(expected_, sizeof expected_);
  }

  int run();

 private:
  CompareRule rule() const {
    return CompareRule{c_.cfg.token.compare_max_otp_length, c_.cfg.token.forward_scan != 0,
                       KVTRadMlibMainConfig.OTP_length};
  }
  HwPolicy hw_policy() const {
    return HwPolicy{KVTRadMlibMainConfig.OTP_length, c_.cfg.token.compare_max_otp_correction_time,
                    KVTRadMlibMainConfig.otp_correction_time, true, kPost, "hw_otp_correction_time"};
  }
  int period() const {
    return KVTRadMlibMainConfig.sw_otp_period ? KVTRadMlibMainConfig.sw_otp_period : c_.cfg.default_sw_otp_period;
  }
  // Ends with the reply set so far.
  int end() { return c_.end(RLM_MODULE_OK); }
  int reject_end(const char *cause, char *ERRCFG::*tmpl, std::initializer_list<TemplateArg> args = {}) {
    c_.member_reject(cause, KVTRadMlibMainConfig.errcfg.*tmpl, args);
    return end();
  }
  bool typed_otp();
  bool reused() const;
  int refuse_reused();
  int refuse_taken_or_locked();
  // The member's stored failure count (an empty column is 0) plus this one.
  int failures_with_this_one() const { return count_up(decimal_int(row_[13])); }
  int expected_otp();  // -1 to go on, else the result
  Verdict classify(const std::optional<WindowHit> &hit);
  Verdict token_window();
  int token_mismatch(bool expired);
  int issued_mismatch();
  int count_failure(int count);
  int accept();

  PostAuth &c_;
  OTPSQL_ROW row_;
  int flag_;
  char typed_[kTypedSize] = {};
  char expected_[kExpectedOtpSize] = {};
  LazyHwCheck hw_;
  bool agent_ = false;
};

// Typed OTP: the Realm, or the password (after the type code when it has
// one). False when there is none (the reject is set).
bool Verification::typed_otp() {
  if (c_.has_realm_otp()) {
    KVTRadSlibStrLCpyFunc(typed_, c_.request->otp_number, sizeof typed_);
    return true;
  }
  const VALUE_PAIR *password = KVTRadSlibValuePairFind(c_.request->packet->vps, PW_USER_PASSWORD);
  if (!password) {
    log_line(L_ERR, kPost, "OTP password not found for user[%s]", c_.user);
    c_.request->ext_user = c_.cfg.token.set_ext_user_flag;
    KVT_MEMBER_REJECT(c_, err_auth_018_4);
    return false;
  }
  if (otp_type_code_select(c_.inst, c_.request) == 1) {
    flag_ = c_.request->otp_flag;
    KVTRadSlibStrLCpyFunc(typed_, password->length > 7 ? password->vp_strvalue + 7 : "", sizeof typed_);
    set_wrapped_authname(c_.request, c_.request->otp_type);
  } else {
    KVTRadSlibStrLCpyFunc(typed_, password->vp_strvalue, sizeof typed_);
  }
  return true;
}

// The previously accepted OTP (column 7) against the Realm OTP and the
// typed one, whole or by the partial rule.
bool Verification::reused() const {
  if (!c_.cfg.otp_number_reuse_prohibit_if_accept_access) return false;
  return otp_reused(row_[7], {c_.request->otp_number, typed_}, rule());
}

int Verification::expected_otp() {
  if (flag_ == 8) {
    if (empty(row_[8])) {
      log_line(L_ERR, kPost, "OTP_secret_key is NULL");
      return reject_end("err_auth_018_6", &ERRCFG::err_auth_018_6);
    }
    unsigned char key[kSecretKeySize];
    size_t key_used = prepare_sw_key(row_[8], key, sizeof key);
    int length = KVTRadMlibMainConfig.OTP_length;
    KVT_OTPAPI_GenerateTOTP_With_ExpireTime(key, length, expected_, length, 0, period());
    wipe(key, key_used);
    return -1;
  }
  if (flag_ == 9) {
    switch (hw_otp_select(c_.inst, c_.request, c_.cfg.hw_otp_select_query, c_.cfg.token, hw_->record)) {
      case RecordOutcome::kDatabaseFailure: return c_.end(RLM_MODULE_FAIL);
      case RecordOutcome::kNoToken: return reject_end("err_auth_018_6", &ERRCFG::err_auth_018_6);
      case RecordOutcome::kLoaded: break;
    }
    ApiKind kind = hw_first_try(c_.request, c_.cfg.token, hw_policy(), c_.user, typed_, *hw_);
    if (kind == ApiKind::kUnknown) return reject_end("err_auth_021", &ERRCFG::err_auth_021, {hw_->record.api_code});
    agent_ = kind == ApiKind::kAgent1010;
    KVTRadSlibStrLCpyFunc(expected_, hw_->expected, sizeof expected_);
    return -1;
  }
  if (empty(row_[6])) {
    log_line(L_ERR, kPost, "OTP_number is NULL");
    c_.member_reject_text("err_auth_999", "Not found OTP_number");
    return end();
  }
  KVTRadSlibStrLCpyFunc(expected_, row_[6], sizeof expected_);
  return -1;
}

// A window hit within the bound is a match; beyond it, a later full match
// is no match and anything else an expired OTP.
Verdict Verification::classify(const std::optional<WindowHit> &hit) {
  if (!hit) return Verdict::kNoMatch;
  long bound = KVTRadMlibMainConfig.otp_correction_time;
  if (hit->step <= bound) {
    KVTRadSlibStrLCpyFunc(expected_, hit->expected.c_str(), sizeof expected_);
    return Verdict::kMatch;
  }
  bool later_full = hit->match == Match::kFull && hit->direction > 0;
  return later_full ? Verdict::kNoMatch : Verdict::kExpired;
}

Verdict Verification::token_window() {
  if (flag_ == 8) {
    unsigned char key[kSecretKeySize];
    size_t key_used = prepare_sw_key(row_[8], key, sizeof key);
    int p = period(), length = KVTRadMlibMainConfig.OTP_length;
    auto hit = window_search(
        "otp_correction_time", c_.cfg.token.compare_max_otp_correction_time, p,
        [&](int steps, char *out, size_t size) {
          int n = length < static_cast<int>(size) ? length : static_cast<int>(size) - 1;
          KVT_OTPAPI_GenerateTOTP_With_ExpireTime(key, n, out, n, steps * p, p);
        },
        typed_, rule());
    wipe(key, key_used);
    return classify(hit);
  }
  if (agent_) return hw_->record.otp_offset == kDriftMarker ? Verdict::kExpired : Verdict::kNoMatch;
  return classify(hw_window(c_.request, c_.cfg.token, hw_policy(), typed_, *hw_, rule()));
}

int Verification::token_mismatch(bool expired) {
  c_.request->ext_user = c_.cfg.token.set_ext_user_flag;
  if (expired) return reject_end("err_auth_017_1", &ERRCFG::err_auth_017_1);
  if (flag_ == 8 && debug_flag)
    KVTRadMlibLogDebugLogPrint("%s", "-------------------------------------------------------------->");
  c_.request->reply->code = PW_AUTHENTICATION_REJECT;
  add_status_pair(c_.request, c_.cfg.reply, false);
  c_.request->otp_fail = 1;
  if (agent_ && !agent_cause(c_.request, *hw_, c_.user)) return end();
  return count_failure(failures_with_this_one());
}

// A counted wrong OTP: counted on the second handle, which this call holds
// already, so that a busy pool never lets a guess go uncounted; a count
// that cannot be stored fails the request.
int Verification::count_failure(int count) {
  c_.request->otp_fail = 1;
  if (KVTRadMlibMainConfig.max_fail_count == 0) {
    KVT_SET_CAUSE(c_.request, err_auth_017);
    return end();
  }
  return fail_count_update(c_.inst, c_.request, c_.second, count) ? end() : c_.end(RLM_MODULE_FAIL);
}

// A wrong issued OTP: whether it is counted depends on the request.
int Verification::issued_mismatch() {
  log_line(L_ERR, kPost, "OTP number does not match for user[%s]", c_.user);
  int count = failures_with_this_one();
  const char *onepass = c_.cfg.nasid_message;
  int type = c_.request->user_type;
  bool accepted = c_.request->reply->code == PW_AUTHENTICATION_ACK;
  bool ours = c_.state && c_.state_is_ours();
  bool n_onepass = c_.nas && eq(c_.nas, onepass);
  bool max_set = KVTRadMlibMainConfig.max_fail_count != 0;
  // p: pair for a counted first request; s: for a counted second request.
  const char *line;
  bool counted;
  if (c_.has_realm_otp()) {
    counted = accepted;
    line = counted ? (max_set ? "========================================>ID,PW = OK but OTP fail "
                                "KVTRadMlibMainConfig.max_fail_count != 0"
                              : "========================================>ID,PW = OK but OTP fail "
                                "KVTRadMlibMainConfig.max_fail_count == 0")
                   : "========================================>ID,PW = fail";
  } else if (accepted) {
    counted = false;
    line = "========================================>ID,PW = success i don't know";
  } else {
    bool quiet;  // a wrong OTP that is not counted (line q)
    bool second;  // a counted second digest request (s1/s2) rather than s3/s4
    if (type == USER_TYPE_NONE) {
      bool digest = eq(c_.nas_table(), c_.cfg.nas_id);
      quiet = (c_.nas && (n_onepass || eq(c_.nas_table(), onepass))) || (digest && !ours);
      second = digest && ours;
    } else {
      bool digest = type == USER_TYPE_DIGEST;
      quiet = (c_.nas && (n_onepass || type == USER_TYPE_ONEPASS)) || (digest && !ours);
      second = digest && ours;
    }
    counted = !quiet;
    line = quiet    ? "========================================>ID,PW = fail"
           : second ? (max_set ? "========================================>[1]2th digest Authenticate "
                                 "KVTRadMlibMainConfig.max_fail_count != 0"
                               : "========================================>[2]2th digest Authenticate "
                                 "KVTRadMlibMainConfig.max_fail_count == 0")
                    : (max_set ? "========================================>[3]2th digest Authenticate "
                                 "KVTRadMlibMainConfig.max_fail_count != 0"
                               : "========================================>[4]2th digest Authenticate "
                                 "KVTRadMlibMainConfig.max_fail_count == 0");
  }
  if (debug_flag) KVTRadMlibLogDebugLogPrint("%s", line);
  // Whatever the line, a wrong OTP in the answer to a verified challenge is
  // a guess at that challenge's OTP: it counts toward the lock.
  if (ours) counted = true;
  c_.request->ext_user = c_.cfg.token.set_ext_user_flag;
  c_.request->reply->code = PW_AUTHENTICATION_REJECT;
  add_status_pair(c_.request, c_.cfg.reply, false);
  return counted ? count_failure(count) : end();
}

int Verification::accept() {
  // The time is read only when a stored time is there to compare with it.
  std::string now_text;
  long long now_value = 0;
  auto now = [&] {
    if (now_text.empty()) now_value = stamp_value((now_text = time_stamp(time(nullptr))).c_str());
    return now_value;
  };
  bool token = flag_ == 8 || flag_ == 9;
  if (!token && !empty(row_[9]) && now() > stamp_value(row_[9])) {
    log_line(L_ERR, kPost, "OTP time expired, current time[%s] > OTP time[%s] for user[%s]", now_text.c_str(), row_[9],
             c_.user);
    c_.request->ext_user = c_.cfg.token.set_ext_user_flag;
    return reject_end("err_auth_017_1", &ERRCFG::err_auth_017_1);
  }
  if (!empty(row_[10]) && now() < stamp_value(row_[10])) {
    log_line(L_ERR, kPost, "OTP allowed time unreached, current time[%s] < OTP allowed start time[%s] for user[%s]",
             now_text.c_str(), row_[10], c_.user);
    c_.request->ext_user = c_.cfg.token.set_ext_user_flag;
    return reject_end("err_auth_017_7", &ERRCFG::err_auth_017_7, {row_[10]});
  }
  if (!empty(row_[11]) && now() > stamp_value(row_[11])) {
    log_line(L_ERR, kPost, "OTP allowed time over, current time[%s] > OTP allowed end time[%s] for user[%s]",
             now_text.c_str(), row_[11], c_.user);
    c_.request->ext_user = c_.cfg.token.set_ext_user_flag;
    return reject_end("err_auth_017_8", &ERRCFG::err_auth_017_8, {row_[11]});
  }
  // The member's address for the reply, copied before the update: the row
  // goes with the statements on its handle, or with a lost connection
  // connected again.
  const std::string address = column_text(row_[12]);
  std::string used = escaped(expected_);
  auto record = expand_statement(c_.request, setting_plans(c_.inst), c_.cfg.member_update2_query,
                                 {ExpansionLiteral(used.c_str()), ExpansionLiteral(KVTRadMlibMainConfig.password_seed),
                                  escaped(c_.user)});
  if (!run_statement(c_.inst, c_.first, kPost, record, StatementKind::kQuery, {expected_}))
    return c_.end(RLM_MODULE_FAIL);
  // The statement records the OTP only while it is unused and the member
  // is not locked: when it changed nothing, another login (on this server
  // or another) took the OTP first, or wrong guesses locked the member
  // since the row was read.
  bool refused = pool_affected_rows(c_.first, c_.inst) == 0;
  c_.inst->module->sql_finish_query(c_.first, sql_config(c_.inst));
  if (refused) return refuse_taken_or_locked();
  bool ok = true;
  if (token) {
    const char *hist = c_.cfg.otp_member_hist_insert2_query;
    ok = run_statement(c_.inst, c_.first, kPost, expand_statement(c_.request, hist ? hist : ""),
                       StatementKind::kQuery);
    if (ok) c_.inst->module->sql_finish_query(c_.first, sql_config(c_.inst));
  }
  if (!ok) return c_.end(RLM_MODULE_FAIL);
  c_.request->ext_user = c_.cfg.token.set_ext_user_flag;
  // A count that cannot be reset is a database failure, never an accept.
  if (!fail_count_update(c_.inst, c_.request, c_.second, 0)) {
    c_.member_reject_text("err_auth_999", "OTP_fail_count cannot be reset");
    return c_.end(RLM_MODULE_FAIL);
  }
  c_.request->reply->code = PW_AUTHENTICATION_ACK;
  add_status_pair(c_.request, c_.cfg.reply, true);
  if (c_.cfg.reply.enable_reply_user_ip_address && !address.empty())
    add_reply_pair(c_.request, c_.cfg.reply.reply_attr_for_user_ip_address, address.c_str());
  c_.inst->module->sql_finish_select_query(c_.first, sql_config(c_.inst));
  pool_release_socket(c_.inst, c_.second);
  pool_release_socket(c_.inst, c_.first);
  c_.first = c_.second = nullptr;
  if (hw_.first_time())
    hw_otp_offset_update(c_.inst, c_.request, c_.cfg.hw_otp_management_update_offset_query, hw_->record);
  KVTRadSlibValuePairDelete(&c_.request->packet->vps, PW_SQL_USER_NAME);
  return RLM_MODULE_OK;
}

int Verification::refuse_taken_or_locked() {
  int portal = 0;
  std::string status;
  if (!reread_member(c_.inst, c_.request, c_.second, kPost, [&](OTPSQL_ROW row) {
        portal = decimal_int(row[1]);
        status = row[2] ? row[2] : "";
      }))
    return c_.end(RLM_MODULE_FAIL);
  if (status != "1") return refuse_locked(c_, portal, status.c_str());
  return refuse_reused();
}

int Verification::refuse_reused() {
  log_line(L_ERR, kPost, "OTP password is one time password that is already in use for user[%s]", c_.user);
  c_.request->ext_user = c_.cfg.token.set_ext_user_flag;
  return reject_end("err_auth_017_0", &ERRCFG::err_auth_017_0);
}

int Verification::run() {
  if (!typed_otp()) return end();
  debug_line(kPost, "OTP login of user[%s]", c_.user);
  if (reused()) return refuse_reused();
  if (int r = expected_otp(); r >= 0) return r;
  if (compare_otp(expected_, typed_, rule()) != Match::kNone) return accept();
  if (flag_ != 8 && flag_ != 9) return issued_mismatch();
  switch (token_window()) {
    case Verdict::kMatch: return accept();
    case Verdict::kExpired: return token_mismatch(true);
    case Verdict::kNoMatch: return token_mismatch(false);
  }
  return end();
}

}  // namespace

int otp_verify(PostAuth &c) { return Verification(c).run(); }

}  // namespace kvt::dbl
