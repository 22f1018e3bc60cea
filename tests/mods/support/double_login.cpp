/*
 * Builds the Kvtdouble fixture on LoginFixture. SetUp clears this suite's history and type-code
 * rows, adds new-member delivery commands that run through the capture script, and instantiates
 * the module. The helpers then seed and read OTP_member rows directly, build requests as the
 * server hands them over, run them through aaad_process, and read what the capture script
 * recorded. digest_state chains request and process to pull out the State that a first password
 * step leaves in the reply.
 */
#include "double_login.h"

#include <cstdlib>

#include "login_settings.h"

namespace kvt::test {

// The %s and %% sequences are left as they are for the module's own formatting. condition is
// appended after the trailing "and", so it must be a complete SQL boolean expression.
std::string double_member_select_and(const std::string &condition) {
  return "select OTP_flag, OTP_portal_flag, OTP_status, user_email_address, user_emailex_address, "
         "user_phone_number, aes_decrypt(OTP_number, '%s'), aes_decrypt(OTP_number_prev, '%s'), "
         "aes_decrypt(OTP_secret_key, '%s'), OTP_time, start_date, end_date, user_ip_address, OTP_fail_count "
         "from OTP_member where user_name = '%%{SQL-User-Name}' and " +
         condition;
}

void DoubleLogin::SetUp() {
  begin("Kvtdouble", "d-", kDoubleLoginServer);
  // begin clears only OTP_member, so history rows with the suite's "d-" prefix and type codes
  // starting with T are cleared here.
  db->exec("delete from OTP_member_hist where user_name like 'd-%'");
  db->exec("delete from OTP_type_code where code like 'T%'");
  // The new-member commands use the same capture script, with "newsms" or "newmail" as the first
  // word, so the recorded calls can be told apart from plain sms and mail ones.
  settings.set("new_sms_cmd", capture->command() + " newsms %s %s %s")
      .set("new_mail_cmd", capture->command() + " newmail %s %s");
  // start must come after the settings are complete, since the instance is built from them.
  start();
}

void DoubleLogin::add_member(const std::string &user, const DoubleMember &m) {
  // A null field of the member becomes SQL NULL; every other value is quoted by the test database.
  auto q = [&](const char *v) { return v ? db->quote(v) : std::string("NULL"); };
  db->exec("insert into OTP_member (user_name, OTP_flag, OTP_portal_flag, OTP_status, user_email_address, "
           "user_emailex_address, user_phone_number) values (" +
           db->quote(user) + ", " + std::to_string(m.flag) + ", " + std::to_string(m.portal) + ", " +
           q(m.otp_status) + ", " + q(m.email) + ", " + q(m.emailex) + ", " + q(m.phone) + ")");
}

void DoubleLogin::set_column(const std::string &user, const std::string &column, const std::string &sql_value) {
  // column and sql_value are spliced in unquoted, so sql_value must already be SQL text such as
  // "'x'" or "now()".
  db->exec("update OTP_member set " + column + " = " + sql_value + " where user_name = " + db->quote(user));
}

std::optional<std::string> DoubleLogin::column(const std::string &user, const std::string &col) {
  return db->one("select " + col + " from OTP_member where user_name = " + db->quote(user));
}

std::unique_ptr<Request> DoubleLogin::request(const std::string &user, const char *password, const Via &via,
                                              const char *state, const char *realm) {
  auto r = std::make_unique<Request>(user.c_str());
  if (password) r->add("User-Password", password);
  if (via.nas) r->add("NAS-Identifier", via.nas);
  if (state) r->add("State", state);
  if (realm) r->add("Realm", realm);
  // Cleartext-Password goes into the control list, so the server's password check compares
  // User-Password against "secret".
  r->add("Cleartext-Password", "secret", AAAD_LIST_CONTROL);
  (*r)->find_user = 1;
  (*r)->user_type = via.user_type;
  // Copies nas_table into the client's fixed-size nas_id, bounded by that buffer's size.
  KVTRadSlibStrLCpyFunc((*r)->client->nas_id, via.nas_table, sizeof (*r)->client->nas_id);
  return r;
}

int DoubleLogin::process(Request &r) {
  aaad_loaded loaded{module("Kvtdouble"), instance->raw()};
  // Exactly one loaded module, the fixture's Kvtdouble instance, is passed to the processing
  // chain.
  return aaad_process(&loaded, 1, r.get());
}

std::string DoubleLogin::last_sms_otp() {
  auto calls = capture->calls();
  // Scans the recorded calls newest first and takes the first argument after the medium. substr(4)
  // drops the "OTP " that sms_message puts in front, so "OTP 123456" gives "123456". When no SMS
  // was recorded, the result is empty.
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->size() > 1 && (it->at(0) == "sms" || it->at(0) == "newsms")) return it->at(1).substr(4);
  return "";
}

std::string DoubleLogin::digest_state(const std::string &user, time_t when) {
  auto first = request(user, "secret", kDigest);
  // A zero when keeps the timestamp the request was created with.
  if (when != 0) (*first)->timestamp = when;
  process(*first);
  const char *state = aaad_request_value(first->get(), AAAD_LIST_REPLY, PW_STATE);
  // A reply without State, as after a wrong password, gives an empty string.
  return state ? state : "";
}

}  // namespace kvt::test
