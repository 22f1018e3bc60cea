/*
 * Builds the Kvtotp login fixture: SetUp configures member statements and starts the server,
 * add_member inserts an OTP_member row, and login builds a request that pre_auth, auth and process
 * run through the module. challenge sends a first request, expects an Access-Challenge, and takes
 * the State from the reply and the OTP from the newest recorded command call. answer sends that
 * OTP back with the State. stored_otp and history_row read back what the module wrote to the
 * database.
 */
#include "otp_login.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "login_settings.h"

namespace kvt::test {

void OtpLogin::SetUp() {
  begin("Kvtotp", "t-", kOtpLoginServer);
  // Every setting, the member statements included, is set before start() is called.
  for (const auto &[key, value] : kOtpMemberStatements) settings.set(key, value);
  settings.set("enable_reply_connect_info", "yes");
  start();
}

void OtpLogin::add_member(const std::string &user, const Member &m) {
  // A null field becomes the SQL literal NULL rather than quoted text, so a Member with email =
  // nullptr stores NULL.
  auto q = [&](const char *v) { return v ? db->quote(v) : std::string("NULL"); };
  // Values follow the column list in order, so m.status goes into OTP_portal_flag and m.otp_status
  // into OTP_status.
  db->exec("insert into OTP_member (user_name, OTP_flag, OTP_portal_flag, OTP_status, user_email_address, "
           "user_emailex_address, user_phone_number) values (" +
           db->quote(user) + ", " + std::to_string(m.flag) + ", " + std::to_string(m.status) + ", " +
           q(m.otp_status) + ", " + q(m.email) + ", " + q(m.emailex) + ", " + q(m.phone) + ")");
}

std::unique_ptr<Request> OtpLogin::login(const std::string &user, const char *password, const char *nas,
                                         const char *cleartext) {
  auto r = std::make_unique<Request>(user.c_str());
  if (password) r->add("User-Password", password);
  if (nas) r->add("NAS-Identifier", nas);
  // The known password goes into the control list, not the request; passing nullptr leaves it out,
  // as each null argument here does.
  if (cleartext) r->add("Cleartext-Password", cleartext, AAAD_LIST_CONTROL);
  (*r)->find_user = 1;
  return r;
}

int OtpLogin::pre_auth(Request &r) {
  return aaad_module_call(module("Kvtotp"), instance->raw(), RLM_COMPONENT_PRE_AUTH, r.get());
}

int OtpLogin::auth(Request &r) {
  return aaad_module_call(module("Kvtotp"), instance->raw(), RLM_COMPONENT_AUTH, r.get());
}

int OtpLogin::process(Request &r) {
  aaad_loaded loaded{module("Kvtotp"), instance->raw()};
  return aaad_process(&loaded, 1, r.get());
}

OtpLogin::Challenge OtpLogin::challenge(const std::string &user, time_t when) {
  // Counting the calls first lets a call made by this request be told from calls recorded earlier
  // in the test.
  size_t before = capture->calls().size();
  auto r = login(user, "secret");
  // A when of 0 keeps the request's own timestamp.
  if (when) (*r)->timestamp = when;
  EXPECT_EQ(pre_auth(*r), RLM_MODULE_OK);
  EXPECT_EQ((*r)->reply->code, static_cast<unsigned>(PW_ACCESS_CHALLENGE)) << log->all();
  Challenge c;
  if (const char *state = aaad_request_value(r->get(), AAAD_LIST_REPLY, PW_STATE)) c.state = state;
  auto calls = capture->calls();
  // The newest call's second word reads "OTP <otp>", so substr(4) drops "OTP ": "OTP 123456" gives
  // "123456". With no new call, as for token members, otp stays empty.
  if (calls.size() > before && calls.back().size() > 1) c.otp = calls.back()[1].substr(4);  // "OTP <otp>"
  return c;
}

std::unique_ptr<Request> OtpLogin::answer(const std::string &user, const std::string &otp, const std::string &state,
                                          int *result, time_t when) {
  auto r = login(user, otp.c_str());
  if (when) (*r)->timestamp = when;
  // An empty state sends no State attribute at all.
  if (!state.empty()) r->add("State", state.c_str());
  *result = process(*r);
  return r;
}

std::optional<std::string> OtpLogin::stored_otp(const std::string &user) {
  // The column is decrypted with kSeed and cast to text; one() gives nullopt for no member or a
  // NULL value.
  return db->one("select cast(aes_decrypt(OTP_number, " + db->quote(kSeed) +
                 ") as char) from OTP_member where user_name = " + db->quote(user));
}

std::optional<std::string> OtpLogin::history_row(const std::string &user, time_t when) {
  // History is kept per month, so a when in March reads auth_log_03, by local time.
  std::string month = local_time_text(when, "%m");
  // Polls up to 600 times at 50 ms, about 30 seconds, for the newest row by timestamp, since it
  // may be written after the call returns.
  for (int i = 0; i < 600; ++i) {
    auto row = db->one(std::string("select auth_type from auth_log_") + month + " where user_name = " +
                       db->quote(user) + " order by timestamp desc limit 1");
    if (row) return row;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace kvt::test
