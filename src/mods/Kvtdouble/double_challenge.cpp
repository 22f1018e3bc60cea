// The OTP challenge of a first digest request: issue, store and send an OTP,
// then answer with an Access-Challenge and write the login history row.

#include <cstring>
#include <ctime>
#include <string>

#include "escape.h"
#include "double_stage.h"
#include "module_log.h"
#include "otp_delivery.h"
#include "otp_generator.h"
#include "reply_actions.h"
#include "signed_state.h"
#include "sql_pool.h"
#include "statement_run.h"
#include "secret_bytes.h"

namespace kvt::dbl {
namespace {

// A member column counts only when it is non-NULL, non-empty and not the text "1": "" and "1" both
// answer false.
bool usable(const char *column) { return column && *column && strcmp(column, "1") != 0; }

// Each three-entry list follows the medium order of prepare's field and column arrays: phone,
// e-mail, external e-mail.
const DeliveryWords kWords = {
    kPost,
    {"SMS", "E-MAIL1", "E-MAIL2"},
    {"phone_number", "user_email_address", "user_emailex_address"},
    {"SMS", "E-mail", "External E-mail"},
    {"SMS", "E-mail", "External E-mail"},
    true,
    true,
};

// Prepares the three media: the request's own field wins over the member
// column; a usable column announces its sending.
void prepare(const PostAuth &c, OTPSQL_ROW row, const char *otp, MediumJob (&jobs)[kMediumCount]) {
  const double_config &cfg = c.cfg;
  const DeliverySettings &d = cfg.delivery;
  const char *server_sms = KVTRadMlibMainConfig.sms_send_message;
  // The server-wide SMS text replaces the module's sms_message only when message_send_type is
  // non-zero and that text is non-empty; the sender at 520 follows the same rule.
  const char *sms_template = cfg.message_send_type && server_sms && *server_sms ? server_sms : d.sms_message;
  MailCommands mail(d, setting_plans(c.inst), otp);
  const char *manager = KVTRadMlibMainConfig.sender_manager_sms_number;
  const char *sms_sender = cfg.message_send_type && manager && *manager ? manager : d.sms_sender;

  const char *field[kMediumCount] = {c.request->phone_number, c.request->user_email_address,
                                     c.request->user_emailex_address};
  const char *column[kMediumCount] = {row[5], row[3], row[4]};
  for (int m = 0; m < kMediumCount; ++m) {
    MediumJob &job = jobs[m];
    // A medium takes part only when its bit is set in otp_flag; unselected jobs keep their default
    // values.
    job.selected = c.otp_flag & medium_bit(m);
    if (!job.selected) continue;
    job.announce = usable(column[m]);
    // The request's own non-empty field wins; otherwise a usable member column is used, and with
    // neither (field "" and column "1", say) the job gets no destination and no command.
    job.destination = *field[m] ? field[m] : job.announce ? column[m] : nullptr;
    if (!job.destination) continue;
    const char *to = job.destination;
    if (m == kSms) {
      job.command = sms_command(setting_plans(c.inst), sms_template,
                                cfg.message_send_type ? cfg.new_sms_cmd : d.sms_cmd, otp, sms_sender, to);
    } else if (cfg.message_send_type) {
      job.command = fill_template(setting_plans(c.inst), cfg.new_mail_cmd, {otp, to}, 2048, TextStyle::kShellWord);
    } else {
      job.command = mail.to(to);
    }
  }
}

// The reject travels in the reply code set by the member reject; the module result stays OK, and
// end finishes the member select and returns both sockets.
int media_failure(PostAuth &c) {
  KVT_MEMBER_REJECT(c, err_auth_017_9);
  return c.end(RLM_MODULE_OK);
}

}  // namespace

// Needs c.first holding the fetched member row and c.second as a free socket, both as left by
// otp_step.
int otp_challenge(PostAuth &c) {
  OTPSQL_ROW row = c.first->row;
  // Values 1 to 7 make, store and send an OTP; 0, 8 and 9 go straight to the challenge with
  // nothing sent; any other value is refused as having no media.
  if (c.otp_flag >= 1 && c.otp_flag <= 7) {
    char otp[kOtpBufferSize];
    otp_get_random(otp, static_cast<size_t>(KVTRadMlibMainConfig.OTP_length), otp_kind(c.cfg.otp_type));
    std::string expiry = time_stamp(time(nullptr) + KVTRadMlibMainConfig.online_otp_time);
    ExpansionLiteral seed(KVTRadMlibMainConfig.password_seed);
    auto store = expand_statement(c.request, setting_plans(c.inst), c.cfg.member_update1_query,
                                  {ExpansionLiteral(otp), seed, expiry, escaped(c.user)});
    // Both the OTP update and the history row must be written before anything is sent; if either
    // fails, the OTP is wiped and the stage fails, so no OTP goes out that the member row does not
    // hold.
    bool stored = run_statement(c.inst, c.second, kPost, store, StatementKind::kQuery, {otp});
    if (stored) {
      c.inst->module->sql_finish_query(c.second, sql_config(c.inst));
      const char *hist = c.cfg.otp_member_hist_insert1_query;
      auto history = expand_statement(c.request, hist ? hist : "");
      stored = run_statement(c.inst, c.second, kPost, history, StatementKind::kQuery);
      if (stored) c.inst->module->sql_finish_query(c.second, sql_config(c.inst));
    }
    if (!stored) {
      wipe(otp, sizeof otp);
      return c.end(RLM_MODULE_FAIL);
    }
    MediumJob jobs[kMediumCount];
    prepare(c, row, otp, jobs);
    int failed = deliver_otp(kWords, c.user, otp, jobs);
    // The OTP is wiped right after delivery, before either path below returns.
    wipe(otp, sizeof otp);
    // The member is refused only when the failed mask equals otp_flag; with otp_flag 3 and failed
    // 1 they differ, so the challenge still goes out.
    if (failed == c.otp_flag) {
      debug_line(kPost, "the media was not specified for the OTP number transfer[%d = %d]", c.otp_flag, failed);
      return media_failure(c);
    }
    debug_line(kPost, "the media was transfered for the OTP number SMS[%d], E-Mail[%d], Ext E-Mail[%d]",
               jobs[kSms].selected && !(failed & medium_bit(kSms)),
               jobs[kMail].selected && !(failed & medium_bit(kMail)),
               jobs[kExtMail].selected && !(failed & medium_bit(kExtMail)));
  } else if (c.otp_flag != 0 && c.otp_flag != 8 && c.otp_flag != 9) {
    debug_line(kPost, "the media was not specified for the OTP number transfer[otp_flag = %d]", c.otp_flag);
    return media_failure(c);
  }

  debug_line(kPost, "sending Access-Challenge");
  // The State is signed from state_message, the user and the request time; state_is_ours checks it
  // on the member's next request.
  c.request->reply->code = PW_ACCESS_CHALLENGE;
  add_reply_pair(c.request, "State",
                 state_make(c.inst, c.cfg.state_message, c.user, c.request->timestamp).c_str());
  add_reply_pair(c.request, "Reply-Message", c.cfg.challenge_prompt);
  // The OTP has already been sent at this point, but a failed login history row still turns the
  // stage result into FAIL.
  if (!run_statement(c.inst, c.second, kPost, login_history_statement(c.request), StatementKind::kQuery))
    return c.end(RLM_MODULE_FAIL);
  c.inst->module->sql_finish_query(c.second, sql_config(c.inst));
  return c.end(RLM_MODULE_OK);
}

}  // namespace kvt::dbl
