// Hardware tokens: the token record, the first check through the vendor
// library (api "2001") or the OTP server's agent (api "1010"), the agent's
// JSON result and the cause it gives, and the storage of the token's drift.
#ifndef KVT_HW_TOKEN_H
#define KVT_HW_TOKEN_H

#include <optional>

#include "otp_compare.h"
#include "otpsql_inst.h"
#include "settings_blocks.h"
#include "secret_bytes.h"

namespace kvt {

// otp_offset values that record an agent outcome; never stored.
inline constexpr int kRefusalMarker = static_cast<int>(0xCCC602F5u);  // the agent refused the OTP
inline constexpr int kDriftMarker = static_cast<int>(0xE5E03854u);    // accepted, but the drift moved too far

inline constexpr size_t kExpectedOtpSize = 80;
inline constexpr size_t kSecretKeySize = 1024;

struct TokenRecord {
  char api_code[16];
  char model_code[16];
  char vendor_code[16];
  char serial_number[128];
  char otp_key[512];
  int otp_offset;  // periods (api "2001") or minutes (api "1010")
  int otp_period;
  int otp_algorithm;
};

struct AgentResult {
  char code[40];
  char msg[40];
  char timestamp[40];
  int authCnt = -1;
  int failCnt = -1;
  int offset_seconds = 0;  // the drift the agent reported, as it reported it
};

// The state of one hardware-token check.
struct HwCheck {
  TokenRecord record{};
  char expected[kExpectedOtpSize]{};  // the typed OTP once a library or the agent accepted it
  bool first_time = false;            // the drift found now is stored after the login
  int hw_otp_ret = 0;                 // the agent call's answer (api "1010")
  AgentResult agent{};
};

// The hardware-token check of a login, made only when the login needs one:
// most logins use no hardware token and are spared clearing its record and
// wiping it afterwards. A check that was made is wiped when it goes.
class LazyHwCheck {
 public:
  LazyHwCheck() = default;
  LazyHwCheck(const LazyHwCheck &) = delete;
  LazyHwCheck &operator=(const LazyHwCheck &) = delete;
  ~LazyHwCheck() {
    if (check_) wipe(&*check_, sizeof *check_);
  }
  // The check, made (cleared) on first use.
  HwCheck &operator*() { return check_ ? *check_ : check_.emplace(); }
  HwCheck *operator->() { return &**this; }
  // A check was made and found a drift to store.
  bool first_time() const { return check_ && check_->first_time; }

 private:
  std::optional<HwCheck> check_;
};

// What differs between the modules.
struct HwPolicy {
  int otp_length;              // length argument of every OTP call
  int window;                  // compare_max_otp_correction_time
  long drift_bound;            // minutes an agent drift may move on a normal check
  bool verify_each_step;       // call verifyTOTP for steps 0 .. window-1 instead of once
  const char *check_function;  // names the agent, drift and unknown-api lines
  const char *window_function; // names the window lines
};

enum class RecordOutcome { kLoaded, kNoToken, kDatabaseFailure };

// Reads the token record on a handle of its own (given back before it
// answers), filling empty columns from the defaults.
RecordOutcome hw_otp_select(OTPSQL_INST *inst, REQUEST *request, const char *select_template,
                            const TokenSettings &settings, TokenRecord &record);

enum class ApiKind { kVendor2001, kAgent1010, kUnknown };
ApiKind api_kind(const char *api_code);

// The first check of the typed OTP by the token's api; check.expected holds
// the typed OTP when it was accepted. Logs the unknown api code.
ApiKind hw_first_try(REQUEST *request, const TokenSettings &settings, const HwPolicy &policy, const char *user,
                     const char *typed, HwCheck &check);

// The hardware window (api "2001" only; nullopt for others and for no hit).
std::optional<WindowHit> hw_window(REQUEST *request, const TokenSettings &settings, const HwPolicy &policy,
                                   const char *typed, const HwCheck &check, const CompareRule &rule);

// Reads the agent's JSON result into result and, when it has the offset
// member, its drift in whole minutes (non-negative) into *offset.
// 0, or -1 when the text is not JSON (nothing written then).
int json_parser_get_result(const TokenSettings &settings, const char *result_msg, AgentResult &result,
                           int *offset);

// Sets the request's cause from the agent's answer and code; answers true
// when the member's failure statement is to run as for other members.
bool agent_cause(REQUEST *request, const HwCheck &check, const char *user);
// Whether the agent's answer leaves the cause to the member's failure count
// (agent_cause would answer true), without setting anything.
bool agent_counts_failure(const HwCheck &check);

// Stores the token's drift on a handle of its own; failures are only logged.
void hw_otp_offset_update(OTPSQL_INST *inst, REQUEST *request, const char *update_template,
                          const TokenRecord &record);

// Prepares a software token's key: 64 hexadecimal characters are decoded to
// 32 bytes, anything else is used as text; either ends with a zero byte
// (cut to out_size). Answers how many bytes of out were written: the part
// to wipe afterwards (the rest is neither written nor read).
size_t prepare_sw_key(const char *key, unsigned char *out, size_t out_size);

}  // namespace kvt

#endif
