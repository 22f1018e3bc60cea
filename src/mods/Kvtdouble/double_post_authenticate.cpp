// POST_AUTH of Kvtdouble: the server has judged the password; the decision
// tables turn its verdict, the State, a Realm OTP, the member kind and the
// NAS into an accept, a reject or the OTP step.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "double_stage.h"
#include "module_log.h"
#include "stage_boundary.h"
#include "reply_actions.h"
#include "signed_state.h"
#include "sql_pool.h"

namespace kvt::dbl {
namespace {

// kOurs means the State passed state_is_ours and kOther that it did not; kAny is used only by rows
// as a wildcard and is never produced by the facts.
enum class StateKind { kNone, kOurs, kOther, kAny };
enum class Outcome { kOtpStep, kAccept, kReject0184, kNasRejectAfterAccept, kNasRejectAfterReject, kRealmRejected,
                     kStateMismatch };

// What the decision looks at.
struct Facts {
  StateKind state;
  bool realm;
  int type;
  // Points into the request's pairs; NULL when the request has no NAS-Identifier.
  const char *nas;        // N, or NULL
  const char *table;      // the NAS table id
  const char *nas_id;     // the digest kind
  const char *onepass;    // nasid_message, the onepass kind
};

bool eq(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }
// The NAS-Identifier equals nasid_message; false when either is NULL.
bool n_is_onepass(const Facts &f) { return eq(f.nas, f.onepass); }
bool any(const Facts &) { return true; }

// One row of a decision table; the first row that matches decides.
struct Row {
  StateKind state;
  int realm;          // 1 yes, 0 no, -1 any
  int (*type_class)(int type);  // the row's member kinds: non-zero matches
  bool (*when)(const Facts &);
  Outcome outcome;
  char line;          // which line goes with the outcome
};

int type_1(int t) { return t == USER_TYPE_NONE; }
int type_2(int t) { return t == USER_TYPE_DEFAULT; }
int type_3(int t) { return t == USER_TYPE_ONEPASS; }
int type_4(int t) { return t == USER_TYPE_DIGEST; }
int type_any(int) { return 1; }
// Also matches any user_type value outside the four known kinds.
int type_2_or_other(int t) { return t != USER_TYPE_NONE && t != USER_TYPE_ONEPASS && t != USER_TYPE_DIGEST; }
int type_not_1_3(int t) { return t != USER_TYPE_NONE && t != USER_TYPE_ONEPASS; }
int type_not_3(int t) { return t != USER_TYPE_ONEPASS; }
// The onepass, digest and any unknown kinds.
int type_3_4_other(int t) { return t != USER_TYPE_NONE && t != USER_TYPE_DEFAULT; }

// The server accepted the password.
const Row kAfterAccept[] = {
    {StateKind::kNone, 1, type_any, any, Outcome::kOtpStep, 'a'},
    {StateKind::kNone, 0, type_1, [](const Facts &f) { return eq(f.table, f.nas_id) && n_is_onepass(f); },
     Outcome::kAccept, 'c'},
    {StateKind::kNone, 0, type_1, [](const Facts &f) { return eq(f.table, f.nas_id); }, Outcome::kOtpStep, 'b'},
    {StateKind::kNone, 0, type_1, [](const Facts &f) { return eq(f.table, f.onepass) || n_is_onepass(f); },
     Outcome::kAccept, 'd'},
    {StateKind::kNone, 0, type_1, any, Outcome::kReject0184, 0},
    {StateKind::kNone, 0, type_4, n_is_onepass, Outcome::kAccept, 'c'},
    {StateKind::kNone, 0, type_4, any, Outcome::kOtpStep, 'b'},
    {StateKind::kNone, 0, type_3, any, Outcome::kAccept, 'e'},
    {StateKind::kNone, 0, type_2_or_other, n_is_onepass, Outcome::kAccept, 'e'},
    {StateKind::kNone, 0, type_2_or_other, any, Outcome::kReject0184, 0},
    {StateKind::kOurs, -1, type_any, any, Outcome::kOtpStep, 'f'},
    {StateKind::kOther, -1, type_1, [](const Facts &f) { return eq(f.table, f.onepass) || n_is_onepass(f); },
     Outcome::kAccept, 'g'},
    {StateKind::kOther, -1, type_3, any, Outcome::kAccept, 'g'},
    {StateKind::kOther, -1, type_not_1_3, n_is_onepass, Outcome::kAccept, 'g'},
    {StateKind::kOther, -1, type_not_3, any, Outcome::kNasRejectAfterAccept, 0},
};

// The server refused the password.
const Row kAfterReject[] = {
    {StateKind::kNone, 1, type_any, any, Outcome::kRealmRejected, 'h'},
    {StateKind::kNone, 0, type_1,
     [](const Facts &f) {
       // A NONE member whose password was refused without a State is rejected when either the NAS
       // table id or the NAS-Identifier equals nas_id or nasid_message; otherwise it goes to the
       // OTP step ('i').
       return eq(f.table, f.nas_id) || eq(f.nas, f.nas_id) || eq(f.table, f.onepass) || n_is_onepass(f);
     },
     Outcome::kNasRejectAfterReject, 0},
    {StateKind::kNone, 0, type_1, any, Outcome::kOtpStep, 'i'},
    {StateKind::kNone, 0, type_2, [](const Facts &f) { return eq(f.nas, f.nas_id) || n_is_onepass(f); },
     Outcome::kNasRejectAfterReject, 0},
    {StateKind::kNone, 0, type_2, any, Outcome::kOtpStep, 'i'},
    {StateKind::kNone, 0, type_3_4_other, any, Outcome::kNasRejectAfterReject, 0},
    {StateKind::kOurs, -1, type_any, any, Outcome::kOtpStep, 'j'},
    {StateKind::kOther, -1, type_any, any, Outcome::kStateMismatch, 'k'},
};

// Rows are tried in table order, so an earlier row shadows later ones. For example, an accepted
// NONE member with the table equal to nas_id and the NAS-Identifier equal to nasid_message hits
// 'c' (accept) before 'b' (OTP step). Checked case by case, every state, realm and kind
// combination matches some row in both tables, so NULL is not reached from them.
template <size_t N>
const Row *first_match(const Row (&table)[N], const Facts &f) {
  for (const Row &row : table)
    if ((row.state == f.state || row.state == StateKind::kAny) && (row.realm < 0 || row.realm == f.realm) &&
        row.type_class(f.type) && row.when(f))
      return &row;
  return nullptr;
}

const char *or_null(const char *s) { return s ? s : "NULL"; }

// A line of 0 writes nothing; 'd' and 'g' print the table id as it stands, the others pass
// possible NULLs through or_null.
void write_line(const PostAuth &c, const Facts &f, char line) {
  switch (line) {
    case 'a': debug_line(kPost, "==================> Found 1st OTP authenticate[ID OTP]"); break;
    case 'b': debug_line(kPost, "==================> Digest Authenticate 1th[ID/PW], but Change Access-Challenge..."); break;
    case 'c':
      debug_line(kPost, "2[ID/PW] Authenticate type, but It's nasid_message is Nas-Identifier[%s], double.cfg Onepass name[%s]",
                 or_null(f.nas), or_null(f.onepass));
      break;
    case 'd':
      debug_line(kPost,
                 "1[ID/PW] Authenticate type, onepass : MEMBER Table[NONE], NAS Table[%s], double.cfg Onepass Name[%s], "
                 "Nas-Identifier[%s]",
                 f.table, or_null(f.onepass), or_null(f.nas));
      break;
    case 'e':
      debug_line(kPost, "1[ID/PW] Authenticate type, onepass : MEMBER Table[onepass], double.cfg Onepass Name[%s], Nas-Identifier[%s]",
                 or_null(f.onepass), or_null(f.nas));
      break;
    case 'f': debug_line(kPost, "==================> Digest Authenticate 2th[ID/OTP], but Access-Accept impossiable...."); break;
    case 'g':
      debug_line(kPost,
                 "4[ID/PW] Authenticate type, onepass : MEMBER Table[NONE], NAS Table[%s], double.cfg Onepass Name[%s], "
                 "Nas-Identifier[%s]",
                 f.table, or_null(f.onepass), or_null(f.nas));
      break;
    case 'h': debug_line(kPost, "==================> Found 1st OTP authenticate[ID-OTP/PW], but failed check password"); break;
    case 'i': debug_line(kPost, "==================> Authenticate 1th[ID/OTP]"); break;
    case 'j': debug_line(kPost, "==================> Digest Authenticate 2th[ID/OTP], Access-Reject but verification...."); break;
    case 'k':
      debug_line(kPost, "==================> Digest Authenticate 2th[ID/OTP], but not match state message[%s]",
                 or_null(c.cfg.state_message));
      break;
    default: break;
  }
}

const char *type_name(int type) {
  switch (type) {
    case USER_TYPE_NONE: return "NONE";
    case USER_TYPE_DEFAULT: return "default";
    case USER_TYPE_ONEPASS: return "onepass";
    case USER_TYPE_DIGEST: return "digest";
    default: return "Unknown";
  }
}

std::string address_text(const fr_ipaddr_t &a) {
  char buf[INET6_ADDRSTRLEN] = "";
  // Any family other than AF_INET6 is printed as IPv4.
  if (a.af == AF_INET6)
    inet_ntop(AF_INET6, &a.ipaddr.ip6addr, buf, sizeof buf);
  else
    inet_ntop(AF_INET, &a.ipaddr.ip4addr, buf, sizeof buf);
  return buf;
}

// The NAS address is made into text only here, for the line that shows it.
void nas_reject_line(PostAuth &c) {
  log_line(L_INFO, kPost,
           "NAS IP[%s] : NAS-Identifier[%s], NAS Table[%s], double.cfg : nas_id[%s], nasid_message[%s], Now Access-Reject..",
           address_text(c.request->packet->src_ipaddr).c_str(), or_null(c.nas), c.nas_table(), or_null(c.cfg.nas_id),
           or_null(c.cfg.nasid_message));
}

// Only kOtpStep returns another stage's result; every other outcome returns OK and carries accept
// or reject in the reply code and the status pair.
int apply(PostAuth &c, const Facts &f, const Row &row) {
  write_line(c, f, row.line);
  switch (row.outcome) {
    case Outcome::kOtpStep: return otp_step(c);
    case Outcome::kAccept:
      add_status_pair(c.request, c.cfg.reply, true);
      return RLM_MODULE_OK;
    case Outcome::kReject0184:
      debug_line(kPost, "[ID/PW] Authenticate type, but change Access-Accept to Access-Reject [%s]", c.user);
      // The member reject also sets the reply code to reject, overturning the server's accept.
      KVT_MEMBER_REJECT(c, err_auth_018_4);
      c.wrap_authname();
      return RLM_MODULE_OK;
    case Outcome::kNasRejectAfterAccept:
      nas_reject_line(c);
      c.member_reject_text("err_auth_999", "Unknown State statement");
      c.wrap_authname();
      return RLM_MODULE_OK;
    case Outcome::kNasRejectAfterReject:
      nas_reject_line(c);
      // The reply is already a reject; only the status pair is added.
      add_status_pair(c.request, c.cfg.reply, false);
      return RLM_MODULE_OK;
    case Outcome::kRealmRejected:
      c.wrap_authname();
      add_status_pair(c.request, c.cfg.reply, false);
      return RLM_MODULE_OK;
    case Outcome::kStateMismatch:
      add_status_pair(c.request, c.cfg.reply, false);
      return RLM_MODULE_OK;
  }
  return RLM_MODULE_OK;
}

}  // namespace

// The signature check runs at most once per PostAuth; later calls reuse the stored answer.
bool PostAuth::state_is_ours() const {
  if (!state_verified)
    state_verified = request_state_verifies(inst, request, cfg.state_message, KVTRadMlibMainConfig.online_otp_time);
  return *state_verified;
}

void PostAuth::wrap_authname() { set_wrapped_authname(request, request->authname); }

// Sets the reply code, the status pair, otp_fail and the cause, in that order; member_reject_text
// does the same with a fixed text.
void PostAuth::member_reject(const char *cause, const char *tmpl, std::initializer_list<TemplateArg> args) {
  request->reply->code = PW_AUTHENTICATION_REJECT;
  add_status_pair(request, cfg.reply, false);
  request->otp_fail = 1;
  set_cause(request, cause, tmpl, args);
}

void PostAuth::member_reject_text(const char *cause, const char *text) {
  request->reply->code = PW_AUTHENTICATION_REJECT;
  add_status_pair(request, cfg.reply, false);
  request->otp_fail = 1;
  set_fixed_cause(request, cause, text);
}

// The second socket is returned before the first, and both pointers are cleared, so a second call
// returns nothing twice. Any SQL-User-Name pair is removed from the request packet on every exit
// that goes through here.
int PostAuth::release(int result) {
  if (second) pool_release_socket(inst, second);
  if (first) pool_release_socket(inst, first);
  second = first = nullptr;
  KVTRadSlibValuePairDelete(&request->packet->vps, PW_SQL_USER_NAME);
  return result;
}

// Use only after a select on the first socket has run; with no first socket it behaves like
// release.
int PostAuth::end(int result) {
  if (first) inst->module->sql_finish_select_query(first, sql_config(inst));
  return release(result);
}

// Exits come in order: an empty user name or the watchdog probe user gives NOOP without touching
// the reply, and allow_all_user accepts. Only after these is the State read and a decision row
// chosen from the server's verdict.
int post_authenticate(void *instance, REQUEST *request) {
  auto *inst = static_cast<OTPSQL_INST *>(instance);
  PostAuth c(inst, request);
  if (debug_flag) debug_line(kPost, "######################### double_post_authenticate #########################");
  const VALUE_PAIR *user = KVTRadSlibValuePairFind(request->packet->vps, PW_USER_NAME);
  if (!user || user->length == 0) {
    log_line(L_ERR, kPost, "zero length username not permitted");
    return RLM_MODULE_NOOP;
  }
  c.user = user->vp_strvalue;
  const char *probe = KVTRadMlibMainConfig.check_aaamon_user;
  // The probe check runs only when check_aaamon_user is set and non-empty.
  if (probe && *probe && check_user(request, probe)) return RLM_MODULE_NOOP;
  if (KVTRadMlibMainConfig.allow_all_user) {
    log_line(L_INFO, kPost, "set allow accept all user[%d]", KVTRadMlibMainConfig.allow_all_user);
    request->find_user = 1;
    set_fixed_cause(request, "err_auth_999", "Set allow accept all user");
    add_status_pair(request, c.cfg.reply, true);
    c.wrap_authname();
    return RLM_MODULE_OK;
  }
  c.state = request_text(request, PW_STATE);
  c.nas = request_text(request, PW_NAS_IDENTIFIER);
  debug_line(kPost, "====================> NAS Table[%s], double.cfg Digest Name[%s], Onepass Name[%s], MEMBER Table[%s]",
             c.nas_table(), or_null(c.cfg.nas_id), or_null(c.cfg.nasid_message), type_name(request->user_type));

  // The State signature is checked only when a State is present; without one the state kind is
  // kNone.
  Facts f{!c.state ? StateKind::kNone : c.state_is_ours() ? StateKind::kOurs : StateKind::kOther,
          c.has_realm_otp(), request->user_type, c.nas, c.nas_table(), c.cfg.nas_id, c.cfg.nasid_message};
  const Row *row = nullptr;
  // Any reply code other than accept or reject gets the warning banner and OK, with the reply left
  // as it is.
  if (request->reply->code == PW_AUTHENTICATION_ACK)
    row = first_match(kAfterAccept, f);
  else if (request->reply->code == PW_AUTHENTICATION_REJECT)
    row = first_match(kAfterReject, f);
  else {
    static const char *const kBanner[] = {
        "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!",
        "!!!!!!!!!!!!!!!!!!!!!!!            WARNING          !!!!!!!!!!!!!!!!!!!!!!!",
        "!!!!!!!!!!!!!!!!!!!!!!!    NOT SUPPORT EAP METHOD   !!!!!!!!!!!!!!!!!!!!!!!",
        "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!",
    };
    for (const char *line : kBanner) log_line(L_ERR, kPost, "%s", line);
    return RLM_MODULE_OK;
  }
  return row ? apply(c, f, *row) : RLM_MODULE_OK;
}

}  // namespace kvt::dbl

// The C entry named in the module record; the stage work runs through kvt::run_stage under the
// name "post_authenticate".
extern "C" __attribute__((visibility("default"))) int double_post_authenticate(void *instance, REQUEST *request) {
  return kvt::run_stage("post_authenticate", kvt::dbl::post_authenticate, instance, request);
}
