// The challenge State: bound to its user and time, verified by any server
// that shares the password seed, and never a reason to stop on bad input.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstring>
#include <string>

#include "aaad_host.h"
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

// The tag is HMAC-SHA-256 under the key derived from the seed, for user
// names whose tagged text fits one hash block and for longer ones alike.
TEST(SignedState, TagIsHmacSha256UnderTheDerivedKey) {
  KeyedInstance k("site-seed");
  const std::string label = "kvt challenge State key/test";  // the test module's prefix
  unsigned char key[EVP_MAX_MD_SIZE];
  unsigned int key_len = 0;
  HMAC(EVP_sha256(), "site-seed", 9, reinterpret_cast<const unsigned char *>(label.data()), label.size(), key, &key_len);
  for (size_t user_len : {0u, 1u, 8u, 43u, 44u, 45u, 46u, 60u, 120u, 253u}) {
    const std::string user(user_len, 'u');
    const std::string data = user + '\0' + std::to_string(static_cast<long long>(kNow));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(key_len), reinterpret_cast<const unsigned char *>(data.data()),
         data.size(), mac, &len);
    static const char hex[] = "0123456789abcdef";
    std::string tag;
    for (size_t i = 0; i < 16; ++i) tag += {hex[mac[i] >> 4], hex[mac[i] & 15]};
    EXPECT_EQ(kvt::state_make(&k.inst, "MENU=menu1", user.c_str(), kNow), "MENU=menu1|1700000000|" + tag)
        << "user of " << user_len << " characters";
  }
}

// The instance that made a State finds its tag again without hashing; it
// must answer every State as a server of the site that never saw it does.
TEST(SignedState, TheMakerJudgesItsStatesAsAnyServerOfTheSite) {
  KeyedInstance maker("site-seed"), other("site-seed");
  const std::string longest(64, 'u'), too_long_to_keep(65, 'u');
  const std::string alice = kvt::state_make(&maker.inst, "MENU=menu1", "alice", kNow);
  const std::string tag = alice.substr(alice.rfind('|') + 1);
  std::string altered = alice, upper = tag;
  altered.back() = altered.back() == '0' ? '1' : '0';
  for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char *what;
    std::string user;
    std::string state;
    time_t now;
    bool verifies;
  } cases[] = {
      {"its State", "alice", alice, kNow + 5, true},
      {"another user", "bob", alice, kNow + 5, false},
      {"a longer user", "alicex", alice, kNow + 5, false},
      {"a shorter user", "alic", alice, kNow + 5, false},
      {"a changed tag", "alice", altered, kNow + 5, false},
      {"the tag in capitals", "alice", "MENU=menu1|1700000000|" + upper, kNow + 5, false},
      {"the tag cut short", "alice", alice.substr(0, alice.size() - 1), kNow + 5, false},
      {"another time", "alice", "MENU=menu1|1700000001|" + tag, kNow + 5, false},
      {"the time with a leading zero", "alice", "MENU=menu1|01700000000|" + tag, kNow + 5, false},
      {"another message", "alice", "MENU=menu2|1700000000|" + tag, kNow + 5, false},
      {"grown too old", "alice", alice, kNow + kLifetime + 1, false},
      {"from the future", "alice", alice, kNow - 1, false},
      {"the longest user kept", longest, kvt::state_make(&maker.inst, "MENU=menu1", longest.c_str(), kNow), kNow, true},
      {"a user too long to keep", too_long_to_keep,
       kvt::state_make(&maker.inst, "MENU=menu1", too_long_to_keep.c_str(), kNow), kNow, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(verifies(other, c.state, c.user.c_str(), c.now), c.verifies) << c.what;
    EXPECT_EQ(verifies(maker, c.state, c.user.c_str(), c.now), c.verifies) << c.what << ", on its maker";
  }
  // Many later States push the first out; it verifies all the same.
  for (int i = 0; i < 5000; ++i) kvt::state_make(&maker.inst, "MENU=menu1", ("user" + std::to_string(i)).c_str(), kNow);
  EXPECT_TRUE(verifies(maker, alice));
  EXPECT_FALSE(verifies(maker, altered));
}

// A request built with a user and a State.
struct StateRequest {
  StateRequest(const char *user, const std::string &state) : r(aaad_request_new()) {
    aaad_request_add(r, AAAD_LIST_REQUEST, "User-Name", user);
    aaad_request_add(r, AAAD_LIST_REQUEST, "State", state.c_str());
    r->timestamp = kNow + 5;
  }
  ~StateRequest() { aaad_request_free(r); }
  REQUEST *r;
};

bool checked(const KeyedInstance &k, const char *user, const std::string &state, kvt::StateMemory memory,
             time_t at = kNow + 5) {
  StateRequest request(user, state);
  request.r->timestamp = at;
  return kvt::request_state_verifies(&k.inst, request.r, "MENU=menu1", kLifetime, memory);
}

// What one stage leaves for the next answers only for the very State, user
// and key it was found for, and only while the State is young enough.
TEST(SignedState, AVerificationLeftForTheNextStageHoldsForItsStateOnly) {
  using kvt::StateMemory;
  KeyedInstance k("site-seed"), same_seed("site-seed"), other_seed("another-seed");
  const std::string alice = kvt::state_make(&k.inst, "MENU=menu1", "alice", kNow);
  std::string altered = alice;
  altered.back() = altered.back() == '0' ? '1' : '0';
  struct Case {
    const char *what;
    const KeyedInstance &taker;
    const char *user;
    std::string state;
    time_t at;
    bool verifies;
  } cases[] = {
      {"the same State", k, "alice", alice, kNow + 5, true},
      {"another user", k, "bob", alice, kNow + 5, false},
      {"a changed tag", k, "alice", altered, kNow + 5, false},
      {"another key of the site", same_seed, "alice", alice, kNow + 5, true},
      {"another site's key", other_seed, "alice", alice, kNow + 5, false},
      {"a State grown too old", k, "alice", alice, kNow + kLifetime + 1, false},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(checked(k, "alice", alice, StateMemory::kLeave));
    EXPECT_EQ(checked(c.taker, c.user, c.state, StateMemory::kTake, c.at), c.verifies) << c.what;
  }
  // A new key on the same record is another key.
  ASSERT_TRUE(checked(k, "alice", alice, StateMemory::kLeave));
  kvt::state_key_free(&k.inst);
  ASSERT_TRUE(kvt::state_key_init(&k.inst, "another-seed"));
  EXPECT_FALSE(checked(k, "alice", alice, StateMemory::kTake)) << "the key the State was found under is gone";
  // What was left is forgotten by the next check, whatever it finds.
  KeyedInstance site("site-seed");
  ASSERT_TRUE(checked(site, "alice", alice, StateMemory::kLeave));
  EXPECT_FALSE(checked(site, "alice", "MENU=menu1|1700000000|", StateMemory::kLeave));
  EXPECT_FALSE(checked(site, "bob", alice, StateMemory::kTake));
  EXPECT_TRUE(checked(site, "alice", alice, StateMemory::kTake)) << "found again by its tag";
}

}  // namespace
