// How the stand-in server runs a request through a module's stages: like a
// real server, it rejects the request as soon as a stage fails or refuses
// it, and never checks the password itself after that.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "aaad_host.h"

namespace {

struct StageCase {
  const char *why;
  int stage;        // the stage that answers
  int result;       // what it answers
  unsigned code;    // the reply code afterwards
  bool later_runs;  // whether POST_AUTH still runs after it
};

void PrintTo(const StageCase &c, std::ostream *os) { *os << c.why; }

class Server : public ::testing::TestWithParam<StageCase> {
 protected:
  void SetUp() override {
    aaad_log_set_stream(nullptr);
    ASSERT_EQ(aaad_modules_init(KVT_MODULE_DIR), 0);
    char err[256];
    module_ = aaad_module_load("Kvtscripted", err, sizeof err);
    ASSERT_NE(module_, nullptr) << err;
    reset_ = reinterpret_cast<void (*)(bool)>(aaad_module_symbol(module_, "scripted_reset"));
    answer_ = reinterpret_cast<void (*)(int, int)>(aaad_module_symbol(module_, "scripted_answer"));
    calls_ = reinterpret_cast<int (*)(int)>(aaad_module_symbol(module_, "scripted_calls"));
    ASSERT_TRUE(reset_ && answer_ && calls_);
  }
  void TearDown() override { aaad_module_unload(module_); }

  // A request whose password the server's own check would accept.
  REQUEST *right_password() {
    REQUEST *r = aaad_request_new();
    aaad_request_add(r, AAAD_LIST_REQUEST, "User-Name", "bob");
    aaad_request_add(r, AAAD_LIST_REQUEST, "User-Password", "secret");
    aaad_request_add(r, AAAD_LIST_CONTROL, "Cleartext-Password", "secret");
    return r;
  }

  aaad_module *module_ = nullptr;
  void (*reset_)(bool) = nullptr;
  void (*answer_)(int, int) = nullptr;
  int (*calls_)(int) = nullptr;
};

TEST_P(Server, StageAnswerDecides) {
  const StageCase &c = GetParam();
  reset_(c.stage == RLM_COMPONENT_AUTH);
  answer_(c.stage, c.result);
  REQUEST *r = right_password();
  aaad_loaded loaded{module_, nullptr};
  // The answer is the last stage's: POST_AUTH answers OK when it runs.
  EXPECT_EQ(aaad_process(&loaded, 1, r), c.later_runs ? RLM_MODULE_OK : c.result);
  EXPECT_EQ(r->reply->code, c.code);
  if (c.stage != RLM_COMPONENT_POST_AUTH) {
    EXPECT_EQ(calls_(RLM_COMPONENT_POST_AUTH), c.later_runs ? 1 : 0);
  }
  aaad_request_free(r);
}

constexpr int kPre = RLM_COMPONENT_PRE_AUTH, kAuth = RLM_COMPONENT_AUTH, kPost = RLM_COMPONENT_POST_AUTH;

INSTANTIATE_TEST_SUITE_P(
    Cases, Server,
    ::testing::Values(
        StageCase{"PRE_AUTH fails: no password check of the server's own", kPre, RLM_MODULE_FAIL, 3, false},
        StageCase{"PRE_AUTH invalid", kPre, RLM_MODULE_INVALID, 3, false},
        StageCase{"PRE_AUTH rejects", kPre, RLM_MODULE_REJECT, 3, false},
        StageCase{"PRE_AUTH user locked", kPre, RLM_MODULE_USERLOCK, 3, false},
        StageCase{"PRE_AUTH not found: the server goes on", kPre, RLM_MODULE_NOTFOUND, 2, true},
        StageCase{"PRE_AUTH noop", kPre, RLM_MODULE_NOOP, 2, true},
        StageCase{"AUTH fails", kAuth, RLM_MODULE_FAIL, 3, false},
        StageCase{"AUTH rejects", kAuth, RLM_MODULE_REJECT, 3, false},
        StageCase{"AUTH handled", kAuth, RLM_MODULE_HANDLED, 0, true},
        StageCase{"POST_AUTH fails: the accept becomes a reject", kPost, RLM_MODULE_FAIL, 3, false},
        StageCase{"POST_AUTH invalid", kPost, RLM_MODULE_INVALID, 3, false},
        StageCase{"POST_AUTH user locked", kPost, RLM_MODULE_USERLOCK, 3, false},
        StageCase{"POST_AUTH ok", kPost, RLM_MODULE_OK, 2, false}));

}  // namespace
