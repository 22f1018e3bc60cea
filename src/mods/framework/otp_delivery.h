// Sending an issued OTP over the member's media (SMS, e-mail, external
// e-mail) by outside commands run through the shell.
#ifndef KVT_OTP_DELIVERY_H
#define KVT_OTP_DELIVERY_H

#include <optional>
#include <string>

#include "settings_blocks.h"
#include "template_format.h"

namespace kvt {

enum Medium { kSms = 0, kMail = 1, kExtMail = 2, kMediumCount = 3 };

// The bit of a medium in OTP_flag and in the failure set.
inline constexpr int medium_bit(int medium) { return 1 << medium; }

// The words a module's delivery lines use, per medium.
struct DeliveryWords {
  const char *function;          // the stage function the lines name
  const char *label[3];          // "sending SMS", "was canceled to send SMS to ..."
  const char *column[3];         // "... - phone_number column is NULL"
  const char *script[3];         // "Start SMS script [...] to [...]"
  const char *failed[3];         // "SMS script failed [...][...] to [...]"
  bool end_lines;                // also "End <script> script [...][...] to [...]"
  bool progress_as_debug;        // sending and start lines as debug lines, else level 1
};

// One medium of a delivery, prepared by the module.
struct MediumJob {
  bool selected = false;
  const char *destination = nullptr;  // NULL: cancelled, no usable address
  bool announce = true;               // write the "sending" line
  std::optional<std::string> command; // nullopt: the command could not be made
};

// The mail command of an OTP for each mail medium, from the mail settings:
// the message and subject are made once, and only when a mail is sent.
class MailCommands {
 public:
  MailCommands(const DeliverySettings &settings, const TemplatePlans *plans, const char *otp)
      : settings_(settings), plans_(plans), otp_(otp) {}
  // The command that mails the OTP to the address; nullopt when a text or
  // the command cannot be made (unset, malformed or too long).
  std::optional<std::string> to(const char *address);

 private:
  const DeliverySettings &settings_;
  const TemplatePlans *plans_;  // of the settings' texts
  const char *otp_;
  bool made_ = false;
  std::optional<std::string> body_, subject_;
};

// The command that sends the OTP by SMS: the message template filled with
// the OTP (1024 bytes), then the command template with the message, the
// sender and the number as shell words (2048 bytes); nullopt when either
// cannot be made.
std::optional<std::string> sms_command(const TemplatePlans *plans, const char *message_template,
                                       const char *command_template, const char *otp, const char *sender,
                                       const char *to);

// Runs the selected media in the order SMS, e-mail, external e-mail and
// answers the failure set: the bit of every selected medium that was
// cancelled, whose command could not be made, or whose shell call failed.
// The OTP never appears in a line: it is shown as asterisks.
int deliver_otp(const DeliveryWords &words, const char *user, const char *otp, const MediumJob (&jobs)[kMediumCount]);

// Runs a command through the shell and waits for it: system()'s answer.
int run_shell_command(const std::string &command);

}  // namespace kvt

#endif
