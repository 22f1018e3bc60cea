/*
 * Builds the shell commands that carry an OTP by SMS or mail, then runs them one medium after
 * another. MailCommands fills the mail body and subject once per OTP, then the command for each
 * address. sms_command fills the message into a stack buffer, then the command. deliver_otp walks
 * the prepared MediumJob entries in medium order and passes each runnable command to run_medium,
 * which masks the OTP in its lines. It answers a bit set of the media that failed.
 */
#include "otp_delivery.h"

#include <sys/wait.h>

#include <cstdlib>

#include "aaad.h"
#include "mask.h"
#include "module_log.h"
#include "template_format.h"

namespace kvt {
namespace {

// Runs one medium's command; false when it failed.
bool run_medium(const DeliveryWords &w, int m, const char *user, const char *otp, const std::string &command) {
  // The command as lines show it, made only for a line that is written.
  std::string shown;
  auto show = [&] {
    // Masked once and kept: the start line always evaluates show(), and the end and failure lines
    // reuse the same text.
    if (shown.empty()) shown = mask_secrets(command, {otp});
    return shown.c_str();
  };
  progress_line(w.progress_as_debug, w.function, "Start %s script [%s] to [%s]", w.script[m], show(), user);
  int rc = run_shell_command(command);
  if (w.end_lines) debug_line(w.function, "End %s script [%s][%d] to [%s]", w.script[m], show(), rc, user);
  // Only a shell call that could not run counts as failed. A non-zero exit status or a signal is
  // logged below, but the medium still counts as sent.
  if (rc < 0) {
    log_line(L_ERR, w.function, "%s script failed [%s][%d] to [%s]", w.failed[m], show(), rc, user);
    return false;
  }
  if (WIFEXITED(rc) && WEXITSTATUS(rc) != 0)
    log_line(L_INFO, w.function, "%s script ended with exit status [%d] to [%s]", w.failed[m], WEXITSTATUS(rc), user);
  else if (WIFSIGNALED(rc))
    log_line(L_INFO, w.function, "%s script ended by signal [%d] to [%s]", w.failed[m], WTERMSIG(rc), user);
  return true;
}

}  // namespace

std::optional<std::string> MailCommands::to(const char *address) {
  if (!made_) {
    // made_ is set even when a text fails, so a failed body or subject is not retried and every
    // later call answers nullopt.
    body_ = fill_template(plans_, settings_.mail_message, {otp_}, 1024);
    subject_ = fill_template(plans_, settings_.mail_subject, {otp_}, 512);
    made_ = true;
  }
  if (!body_ || !subject_) return std::nullopt;
  return fill_template(plans_, settings_.mail_cmd, {*subject_, *body_, settings_.mail_sender, address}, 2048,
                       TextStyle::kShellWord);
}

std::optional<std::string> sms_command(const TemplatePlans *plans, const char *message_template,
                                       const char *command_template, const char *otp, const char *sender,
                                       const char *to) {
  // The message is only a value of the command: it stays on the stack.
  const TemplatePlan *message = template_plan(plans, message_template);
  char text[1024];
  // A missing plan and a message over 1024 bytes both end as kNotFilled.
  size_t length = message ? message->fill_into(text, sizeof text, {otp}) : TemplatePlan::kNotFilled;
  if (length == TemplatePlan::kNotFilled) return std::nullopt;
  return fill_template(plans, command_template, {TemplateArg(std::string_view(text, length)), sender, to}, 2048,
                       TextStyle::kShellWord);
}

int run_shell_command(const std::string &command) { return system(command.c_str()); }

int deliver_otp(const DeliveryWords &w, const char *user, const char *otp, const MediumJob (&jobs)[kMediumCount]) {
  int failed = 0;
  for (int m = 0; m < kMediumCount; ++m) {
    const MediumJob &job = jobs[m];
    if (!job.selected) continue;
    if (!job.destination) {
      log_line(L_ERR | L_CONS, w.function, "was canceled to send %s to [%s] - %s column is NULL", w.label[m], user,
               w.column[m]);
      // Failure bits add up per medium: SMS and external mail failing give 1 | 4 = 5.
      failed |= medium_bit(m);
      continue;
    }
    if (job.announce) progress_line(w.progress_as_debug, w.function, "sending %s", w.label[m]);
    if (!job.command) {
      log_line(L_ERR, w.function, "%s script cannot be made (unset, malformed or too long) to [%s]", w.failed[m], user);
      failed |= medium_bit(m);
      continue;
    }
    if (!run_medium(w, m, user, otp, *job.command)) failed |= medium_bit(m);
  }
  return failed;
}

}  // namespace kvt
