// The OTP step of Kvtotp for members with a software or hardware token;
// expected codes come from oathtool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/otp_login.h"
#include "support/totp_reference.h"

namespace {

using kvt::test::hex_of;
using kvt::test::Member;
using kvt::test::OtpLogin;
using kvt::test::reference_totp;

// 32 bytes without a zero byte: the software library reads keys up to a NUL.
const std::string kHexKey = "1f2e3d4c5b6a79881f2e3d4c5b6a79881f2e3d4c5b6a79881f2e3d4c5b6a7988";

// SetUp clears token rows left by earlier runs, since all test users, serials and models share the
// t- and T- prefixes. TearDown unsets the fake time and agent tokens so they cannot reach the next
// test.
class TokenLogin : public OtpLogin {
 protected:
  void SetUp() override {
    OtpLogin::SetUp();
    db->exec("delete from hw_otp_registration where user_name like 't-%'");
    db->exec("delete from hw_otp_management where serial_number like 'T-%'");
    db->exec("delete from hw_otp_model where model_code like 'T-%'");
  }
  void TearDown() override {
    unsetenv("KVT_OTP_FAKE_TIME");
    unsetenv("KVT_OTP_AGENT_TOKENS");
    OtpLogin::TearDown();
  }
  // Member kind 8 gets the key encrypted with the seed in OTP_secret_key.
  void software_member(const std::string &user, const std::string &key) {
    add_member(user, Member{8});
    db->exec("update OTP_member set OTP_secret_key = aes_encrypt(" + db->quote(key) + ", " +
             db->quote(kvt::test::kSeed) + ") where user_name = " + db->quote(user));
  }
  // Member kind 9 gets the serial registered under model "T-" plus the api code. offset and date
  // may be null, for no stored drift.
  void hardware_member(const std::string &user, const std::string &serial, const char *api, const char *key,
                       const char *offset, const char *date) {
    add_member(user, Member{9});
    register_hw_token(user, serial, "T-" + std::string(api), api, key, offset, date);
  }
  // Returns the offset and the first eight characters of change_date as "offset@YYYYMMDD", or
  // "none" when the serial has no row.
  std::string drift_of(const std::string &serial) {
    return db->one("select concat(otp_offset, '@', left(change_date, 8)) from hw_otp_management where "
                   "serial_number = " + db->quote(serial)).value_or("none");
  }
  // Runs one login, both requests at time when, with the typed code.
  int login_with(const std::string &user, const std::string &code, time_t when, kvt::test::Request **out = nullptr) {
    // Both requests are stamped with when. last_ keeps the answered request alive, so *out stays
    // valid until the next call.
    auto c = challenge(user, when);
    int rc;
    last_ = answer(user, code, c.state, &rc, when);
    if (out) *out = last_.get();
    return rc;
  }
  std::unique_ptr<kvt::test::Request> last_;
};

// Gives today's local date as YYYYMMDD, the form drift_of compares against.
std::string today() { return kvt::test::local_time_text(time(nullptr), "%Y%m%d"); }

TEST_F(TokenLogin, SoftwareTokenInsideAndOutsideItsWindow) {
  software_member("t-sw", kHexKey);
  // now is rounded down to a minute so each reference code starts a period. KVT_OTP_FAKE_TIME
  // gives the module that same time.
  time_t now = time(nullptr) / 60 * 60;
  setenv("KVT_OTP_FAKE_TIME", std::to_string(static_cast<long long>(now)).c_str(), 1);
  // Each try types the code `steps` 60-second periods away. With otp_time 120 and window 60, codes
  // three periods ahead or behind pass. otp_time 2 refuses three periods off, and window 0 refuses
  // even one.
  struct Try {
    int steps;
    const char *otp_time;
    const char *window;
    int result;
  } tries[] = {
      {0, "120", "60", RLM_MODULE_OK},
      {3, "120", "60", RLM_MODULE_OK},
      {-3, "120", "60", RLM_MODULE_OK},
      {3, "2", "60", RLM_MODULE_REJECT},
      {1, "120", "0", RLM_MODULE_REJECT},
  };
  for (const Try &t : tries) {
    settings.set("otp_time", t.otp_time).set("compare_max_otp_correction_time", t.window);
    start();
    // Clearing the previous OTP lets each try be judged by its window alone, not refused as reuse.
    db->exec("update OTP_member set OTP_number_prev = NULL where user_name = 't-sw'");
    std::string code = reference_totp("sha256", 60, 6, kHexKey, now + t.steps * 60);
    EXPECT_EQ(login_with("t-sw", code, time(nullptr)), t.result)
        << "steps " << t.steps << " otp_time " << t.otp_time << " window " << t.window << "\n" << log->all();
  }
}

TEST_F(TokenLogin, SoftwareKeyThatIsNotHexLengthIsUsedAsText) {
  // Twenty characters is not the hex length, so the text's own bytes are the key. The reference
  // therefore gets hex_of(key).
  std::string key = "12345678901234567890";  // used as its own bytes
  software_member("t-swtext", key);
  time_t now = time(nullptr) / 60 * 60;
  setenv("KVT_OTP_FAKE_TIME", std::to_string(static_cast<long long>(now)).c_str(), 1);
  EXPECT_EQ(login_with("t-swtext", reference_totp("sha256", 60, 6, hex_of(key), now), time(nullptr)),
            RLM_MODULE_OK);
}

// A key of 64 characters is hexadecimal: decoding ends at the first pair
// that is not, and the key is the bytes decoded before it.
TEST_F(TokenLogin, SoftwareHexKeyEndsAtItsFirstNonHexDigit) {
  // "0123456789" decodes to five bytes and "zz" stops the decoding. The key is those five bytes,
  // matching the reference key "0123456789".
  std::string key = std::string("0123456789") + "zz" + std::string(52, 'a');
  software_member("t-swbad", key);
  time_t now = time(nullptr) / 60 * 60;
  setenv("KVT_OTP_FAKE_TIME", std::to_string(static_cast<long long>(now)).c_str(), 1);
  EXPECT_EQ(login_with("t-swbad", reference_totp("sha256", 60, 6, "0123456789", now), time(nullptr)), RLM_MODULE_OK)
      << log->all();
}

TEST_F(TokenLogin, SoftwareTokenWithoutKeyIsRefused) {
  // A token member without OTP_secret_key is rejected with err_auth_018_6.
  add_member("t-nokey", Member{8});
  kvt::test::Request *r;
  EXPECT_EQ(login_with("t-nokey", "123456", time(nullptr), &r), RLM_MODULE_REJECT);
  EXPECT_STREQ((*r)->cause_code, "err_auth_018_6");
}

// The vendor token with api 2001 uses 30-second periods. A code two periods ahead is accepted on
// the first login of the day, which stores drift 2 with today's date.
TEST_F(TokenLogin, VendorTokenStoresItsDriftOnTheFirstLoginOfADay) {
  std::string key = "3132333435363738393031323334353637383930";
  hardware_member("t-hw", "T-HW1", "2001", key.c_str(), nullptr, nullptr);
  time_t when = time(nullptr);
  // The token runs two 30-second periods ahead.
  EXPECT_EQ(login_with("t-hw", reference_totp("sha256", 30, 6, key, when + 60), when), RLM_MODULE_OK) << log->all();
  EXPECT_EQ(drift_of("T-HW1"), "2@" + today());

  // Later logins of the day use the stored drift.
  when = time(nullptr);
  // Clearing the previous OTP lets the same-day login with the same drift be tested apart from
  // reuse.
  db->exec("update OTP_member set OTP_number_prev = NULL where user_name = 't-hw'");
  EXPECT_EQ(login_with("t-hw", reference_totp("sha256", 30, 6, key, when + 60), when), RLM_MODULE_OK) << log->all();

  // A drift stored on another day counts as none: the token is checked afresh.
  db->exec("update hw_otp_management set otp_offset = '7', change_date = '20000101000000' where serial_number = "
           "'T-HW1'");
  db->exec("update OTP_member set OTP_number_prev = NULL where user_name = 't-hw'");
  when = time(nullptr);
  // The drift 7 was dated in 2000, so it is ignored. The current code is accepted, and the drift
  // is reset to 0 with today's date.
  EXPECT_EQ(login_with("t-hw", reference_totp("sha256", 30, 6, key, when), when), RLM_MODULE_OK) << log->all();
  EXPECT_EQ(drift_of("T-HW1"), "0@" + today());
  EXPECT_TRUE(log->contains("HW OTP change_date is yesterday[t-hw], Yesterday using"));
}

TEST_F(TokenLogin, VendorTokenWindowAroundTheStoredDrift) {
  std::string key = "3132333435363738393031323334353637383930";
  // Drift 1 is stored today. The code 90 seconds ahead is three periods away, two past the stored
  // drift, and is still accepted.
  hardware_member("t-hwwin", "T-HW2", "2001", key.c_str(), "1", (today() + "000000").c_str());
  time_t when = time(nullptr);
  // Stored drift 1, token now at 3 periods: found by the window.
  EXPECT_EQ(login_with("t-hwwin", reference_totp("sha256", 30, 6, key, when + 90), when), RLM_MODULE_OK)
      << log->all();
}

TEST_F(TokenLogin, OverlongVendorKeyIsRefusedBeforeItIsDecoded) {
  // The 150 hex characters would decode to 75 bytes. The login is rejected with the length log
  // line before any decoding.
  std::string key(150, 'a');  // 75 bytes: more than a vendor key holds
  hardware_member("t-hwlong", "T-HW3", "2001", key.c_str(), nullptr, nullptr);
  EXPECT_EQ(login_with("t-hwlong", "123456", time(nullptr)), RLM_MODULE_REJECT);
  EXPECT_TRUE(log->contains("HW OTP otp_key is not a key of at most 64 bytes in hexadecimal[t-hwlong]")) << log->all();
}

TEST_F(TokenLogin, TokenRecordProblemsAreHandled) {
  // A token member with no registration is HANDLED with err_auth_018_6 and one failure marked on
  // the request.
  add_member("t-unreg", Member{9});
  kvt::test::Request *r;
  EXPECT_EQ(login_with("t-unreg", "123456", time(nullptr), &r), RLM_MODULE_HANDLED);
  EXPECT_STREQ((*r)->cause_code, "err_auth_018_6");
  EXPECT_EQ((*r)->otp_fail, 1);

  // A registered token whose api code 7777 is not known is HANDLED with err_auth_021.
  hardware_member("t-hwapi", "T-HW9", "7777", "00", nullptr, nullptr);
  EXPECT_EQ(login_with("t-hwapi", "123456", time(nullptr), &r), RLM_MODULE_HANDLED);
  EXPECT_STREQ((*r)->cause_code, "err_auth_021");
  EXPECT_TRUE(log->contains("[otp] (otp_authenticate): HW OTP api_code is unknown[7777]"));
}

class AgentLogin : public TokenLogin {
 protected:
  // Gives the agent token lines, serial first and then the shared hex key.
  void tokens(const std::string &lines) { agent_tokens(lines); }
  const std::string key = "3132333435363738393031323334353637383930";
};

TEST_F(AgentLogin, AdjustsOnTheFirstLoginAndChecksLaterOnes) {
  // The typed code is the SHA-1 code for 150 seconds before when. The first login logs ADJUST OK
  // and stores drift 2 today. A second login of the day with the same offset code also passes.
  tokens("T-AG1 " + key + " 60 6 1 -150\n");
  hardware_member("t-agent", "T-AG1", "1010", nullptr, nullptr, nullptr);
  time_t when = time(nullptr);
  EXPECT_EQ(login_with("t-agent", reference_totp("sha1", 60, 6, key, when - 150), when), RLM_MODULE_OK)
      << log->all();
  EXPECT_EQ(drift_of("T-AG1"), "2@" + today());
  EXPECT_TRUE(log->contains("ADJUST OK [t-agent]"));

  db->exec("update OTP_member set OTP_number_prev = NULL where user_name = 't-agent'");
  when = time(nullptr);
  EXPECT_EQ(login_with("t-agent", reference_totp("sha1", 60, 6, key, when - 150), when), RLM_MODULE_OK)
      << log->all();
}

TEST_F(AgentLogin, AgentRefusalGivesTheAgentsCause) {
  // This agent line carries a trailing 6001. The login is refused with err_auth_017_0 and ADJUST
  // FAIL, and the fail count stays 0.
  tokens("T-AG2 " + key + " 60 6 1 0 6001\n");
  hardware_member("t-agent2", "T-AG2", "1010", nullptr, nullptr, nullptr);
  kvt::test::Request *r;
  time_t when = time(nullptr);
  EXPECT_EQ(login_with("t-agent2", reference_totp("sha1", 60, 6, key, when), when, &r), RLM_MODULE_REJECT);
  EXPECT_STREQ((*r)->cause_code, "err_auth_017_0");
  EXPECT_EQ(db->one("select OTP_fail_count from OTP_member where user_name = 't-agent2'"), "0");
  EXPECT_TRUE(log->contains("ADJUST FAIL [t-agent2]"));
}

TEST_F(AgentLogin, WrongCodesOfAgentAndVendorTokensAreCounted) {
  // Unlike 6001, the agent answer 6000 counts as a wrong code. Both the agent token and the vendor
  // token with a wrong code give err_auth_017 and a fail count of 1.
  tokens("T-AG6000 " + key + " 60 6 1 0 6000\n");
  hardware_member("t-ag6000", "T-AG6000", "1010", nullptr, nullptr, nullptr);
  hardware_member("t-vendor", "T-VND2", "2001", key.c_str(), nullptr, nullptr);
  time_t when = time(nullptr);
  std::string right = reference_totp("sha1", 60, 6, key, when);
  struct Try {
    const char *user;
    std::string typed;
  } tries[] = {
      {"t-ag6000", right},  // the agent answers 6000: a refusal like any wrong code
      {"t-vendor", right == "123456" ? "654321" : "123456"},
  };
  for (const Try &t : tries) {
    kvt::test::Request *r;
    EXPECT_EQ(login_with(t.user, t.typed, when, &r), RLM_MODULE_REJECT) << t.user << "\n" << log->all();
    EXPECT_STREQ((*r)->cause_code, "err_auth_017") << t.user;
    EXPECT_EQ(db->one("select OTP_fail_count from OTP_member where user_name = " + db->quote(t.user)), "1") << t.user;
  }
}

TEST_F(AgentLogin, DriftThatMovedTooFarIsRefused) {
  // The stored drift is 0 today, and the typed code is 9000 seconds ahead. The refusal is
  // err_auth_999 with the unknown HW OTP error.
  tokens("T-AG3 " + key + " 60 6 1 9000\n");
  hardware_member("t-agent3", "T-AG3", "1010", nullptr, "0", (today() + "000000").c_str());
  kvt::test::Request *r;
  time_t when = time(nullptr);
  EXPECT_EQ(login_with("t-agent3", reference_totp("sha1", 60, 6, key, when + 9000), when, &r), RLM_MODULE_REJECT);
  EXPECT_STREQ((*r)->cause_code, "err_auth_999");
  EXPECT_STREQ((*r)->errorstr, "Unknown error in HW OTP");
}

}  // namespace
