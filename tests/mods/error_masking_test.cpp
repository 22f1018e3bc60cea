// A database's error text quotes the statement it refused, sometimes cut
// short: no secret of the statement (the OTP, the password seed) may reach
// the log that way, whole or cut.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/double_login.h"
#include "support/otp_login.h"

namespace {

const std::string kPad(70, 'x');  // the database quotes 80 characters: the seed is cut after 4 and "..."
const std::string kSeedStars(std::string(kvt::test::kSeed).size(), '*');

// A statement setting that fails, and what its error line must show.
struct Failing {
  const char *key;
  std::string statement;
  std::string shown;
};

// "Duplicate entry '<otp><seed>' ...": both quoted whole.
Failing duplicate_entry(const char *key) {
  return {key, "insert into OTP_member (user_name) values ('%1$s%2$s'), ('%1$s%2$s')",
          "Duplicate entry '******" + kSeedStars + "'"};
}

// "... near '= 'xxx...test...' at line 1": the seed cut short.
Failing seed_cut_short(const char *key, const char *user) {
  return {key, "update OTP_member set OTP_number == '" + kPad + "%2$s' where user_name = " + user,
          "near '= '" + kPad + "****...' at line 1"};
}

template <typename Login>
class ErrorMasking : public Login {
 protected:
  // Runs a login (answering the OTP that went out, "" when none did) with
  // each failing statement in turn; then scans every captured line for the
  // OTPs and for any six characters of the password seed.
  template <typename Run>
  void expect_masked(std::initializer_list<Failing> failing, Run &&run) {
    const kvt::test::Section base = this->settings;
    std::vector<std::string> otps;
    for (const Failing &f : failing) {
      this->settings = base;
      this->settings.set(f.key, f.statement);
      this->start();
      if (std::string otp = run(f); !otp.empty()) otps.push_back(otp);
      EXPECT_TRUE(this->log->contains(f.shown)) << f.statement << "\n" << this->log->all();
    }
    EXPECT_FALSE(otps.empty());
    std::string seed = kvt::test::kSeed;
    for (const auto &[level, line] : this->log->lines()) {
      for (const std::string &otp : otps) EXPECT_EQ(line.find(otp), std::string::npos) << otp << " in: " << line;
      for (size_t at = 0; at + 6 <= seed.size(); ++at)
        EXPECT_EQ(line.find(seed.substr(at, 6)), std::string::npos) << "part of the seed in: " << line;
    }
  }
};

using OtpErrorMasking = ErrorMasking<kvt::test::OtpLogin>;

TEST_F(OtpErrorMasking, FailingStatementsShowNoSecret) {
  add_member("t-mask", kvt::test::Member{1});
  expect_masked({duplicate_entry("member_update1_query"), seed_cut_short("member_update1_query", "'%4$s'"),
                 {"member_select2_query", "select OTP_flag from OTP_member where user_name = '%4$s' and == '%1$s'",
                  "near '== '" + kSeedStars + "'' at line 1"},
                 duplicate_entry("member_update2_query")},
                [&](const Failing &f) -> std::string {
                  if (std::string(f.key) == "member_update1_query") {
                    auto r = login("t-mask", "secret");
                    EXPECT_EQ(pre_auth(*r), RLM_MODULE_FAIL);
                    return "";
                  }
                  auto c = challenge("t-mask");
                  int rc;
                  answer("t-mask", c.otp, c.state, &rc);
                  return c.otp;
                });
}

using DoubleErrorMasking = ErrorMasking<kvt::test::DoubleLogin>;

TEST_F(DoubleErrorMasking, FailingStatementsShowNoSecret) {
  add_member("d-mask", kvt::test::DoubleMember{1});
  expect_masked({duplicate_entry("member_update1_query"),
                 seed_cut_short("member_update1_query", "'%%{SQL-User-Name}'"),
                 duplicate_entry("member_update2_query")},
                [&](const Failing &) -> std::string {
                  std::string state = digest_state("d-mask");
                  if (state.empty()) return "";
                  std::string otp = last_sms_otp();
                  auto second = request("d-mask", otp.c_str(), kDigest, state.c_str());
                  process(*second);
                  return otp;
                });
}

}  // namespace
