#include "agent_result.h"

#include <array>
#include <cstdio>

#include "dotp_agent_lib_v11.h"

namespace kvt::otp {

namespace {

struct MessageRow {
  int code;
  const char *text;
};

// What the "msg" member says for each result; a forced result the table does
// not know is a plain refusal.
constexpr std::array kMessages{
    MessageRow{DOTP_OK, "OK"},
    MessageRow{DOTP_ERR_UNREACHABLE, "OTP server unreachable"},
    MessageRow{DOTP_ERR_REQUEST, "invalid request"},
    MessageRow{DOTP_ERR_MISMATCH, "OTP mismatch"},
    MessageRow{6001, "OTP already used"},
    MessageRow{6002, "token clock out of range"},
    MessageRow{6003, "token needs re-synchronisation"},
    MessageRow{6010, "token locked"},
    MessageRow{DOTP_ERR_UNKNOWN_TOKEN, "token not registered"},
};
constexpr const char *kOtherMessage = "refused";

const char *message_for(int code) {
  for (const auto &row : kMessages)
    if (row.code == code) return row.text;
  return kOtherMessage;
}

}  // namespace

void write_agent_result(const AgentAnswer &answer, char *result) {
  // Every value is a number or a fixed message, so nothing needs escaping and
  // the longest object stays far below the buffer; snprintf bounds it anyway.
  const int written = std::snprintf(
      result, DOTP_RESULT_SIZE,
      R"({"code":"%d","msg":"%s","time":"%s","offset":"%lld","authCnt":"%d","failCnt":"%d"})", answer.code,
      message_for(answer.code), answer.time.c_str(), answer.drift, answer.auth_count, answer.fail_count);
  if (written < 0 || written >= DOTP_RESULT_SIZE) std::snprintf(result, DOTP_RESULT_SIZE, "{}");
}

}  // namespace kvt::otp
