// The challenge State: bound to its user and time, verified by any server
// that shares the password seed, and never a reason to stop on bad input.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>

#include "signed_state.h"

namespace {

// An instance record with only its State key.
struct KeyedInstance {
  explicit KeyedInstance(const char *seed) {
    memset(&inst, 0, sizeof inst);
    ok = kvt::state_key_init(&inst, seed);
  }
  ~KeyedInstance() { kvt::state_key_free(&inst); }
  OTPSQL_INST inst;
  bool ok;
};

constexpr time_t kNow = 1700000000;
constexpr long kLifetime = 120;

bool verifies(const KeyedInstance &k, const std::string &state, const char *user = "alice", time_t now = kNow) {
  return kvt::state_verify(&k.inst, "MENU=menu1", user, state.c_str(), now, kLifetime);
}

TEST(SignedState, ServersWithOneSeedShareTheKeyAndNoOtherServerDoes) {
  KeyedInstance one("site-seed"), other("site-seed"), foreign("another-seed"), unseeded(""), unseeded2(nullptr);
  ASSERT_TRUE(one.ok && other.ok && foreign.ok && unseeded.ok && unseeded2.ok);
  std::string state = kvt::state_make(&one.inst, "MENU=menu1", "alice", kNow);
  EXPECT_TRUE(verifies(one, state));
  EXPECT_TRUE(verifies(other, state)) << "another server of the site, or this one restarted";
  EXPECT_FALSE(verifies(foreign, state));
  EXPECT_FALSE(verifies(unseeded, kvt::state_make(&unseeded2.inst, "MENU=menu1", "alice", kNow)))
      << "without a seed each server keys its own States";
  EXPECT_EQ(state.find("site-seed"), std::string::npos);
}

// The seed reaches the database in every statement that encrypts with it;
// the State key is derived from it, so a State is never signed by the seed.
TEST(SignedState, TagIsNotMadeWithTheSeedItself) {
  KeyedInstance k("site-seed");
  std::string state = kvt::state_make(&k.inst, "MENU=menu1", "alice", kNow);
  std::string data = std::string("alice") + '\0' + std::to_string(static_cast<long long>(kNow));
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), "site-seed", 9, reinterpret_cast<const unsigned char *>(data.data()), data.size(), mac, &len);
  static const char hex[] = "0123456789abcdef";
  std::string with_seed;
  for (size_t i = 0; i < 16; ++i) with_seed += {hex[mac[i] >> 4], hex[mac[i] & 15]};
  EXPECT_EQ(state.find(with_seed), std::string::npos);
  EXPECT_EQ(state.rfind('|') + 1 + with_seed.size(), state.size()) << "the tag has the same form";
}

TEST(SignedState, OnlyItsUserWithinItsLifetime) {
  KeyedInstance k("site-seed");
  std::string state = kvt::state_make(&k.inst, "MENU=menu1", "alice", kNow);
  EXPECT_FALSE(verifies(k, state, "bob"));
  EXPECT_TRUE(verifies(k, state, "alice", kNow + kLifetime));
  EXPECT_FALSE(verifies(k, state, "alice", kNow + kLifetime + 1));
  EXPECT_FALSE(verifies(k, state, "alice", kNow - 1)) << "stamped in the future";
}

TEST(SignedState, StatesThatCannotBeReadDoNotVerify) {
  KeyedInstance k("site-seed");
  std::string tag = kvt::state_make(&k.inst, "MENU=menu1", "alice", kNow).substr(std::string("MENU=menu1|1700000000|").size());
  const std::string unreadable[] = {std::string("MENU=menu1|9999999999999999999|00"), "MENU=menu1|99999999999999999999|" + tag,
        "MENU=menu1|9223372036854775807|" + tag, "MENU=menu1|-1700000000|" + tag, "MENU=menu1|+1700000000|" + tag,
        "MENU=menu1| 1700000000|" + tag, "MENU=menu1||" + tag, "MENU=menu1|1700000000", "MENU=menu1|",
        std::string("MENU=menu1"), std::string(""), "MENU=menu2|1700000000|" + tag, "MENU=menu1|1700000000|" + tag + "0",
        std::string(100000, '9')};
  for (const std::string &state : unreadable)
    EXPECT_FALSE(verifies(k, state)) << state.substr(0, 60);
  EXPECT_FALSE(kvt::state_verify(&k.inst, "MENU=menu1", "alice", nullptr, kNow, kLifetime));
  // A user name too long to be tagged has no State that verifies.
  const std::string long_user(4000, 'u');
  EXPECT_FALSE(verifies(k, kvt::state_make(&k.inst, "MENU=menu1", long_user.c_str(), kNow), long_user.c_str()));
  EXPECT_FALSE(verifies(k, "MENU=menu1|1700000000|", long_user.c_str()));
}

}  // namespace
