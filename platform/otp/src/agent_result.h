// The JSON object the agent's token checks write into the caller's buffer.
#pragma once

#include <string>

namespace kvt::otp {

struct AgentAnswer {
  int code = 0;
  std::string time;      // local time of the check, "%Y%m%d%H%M%S"
  long long drift = 0;   // seconds
  int auth_count = 0;
  int fail_count = 0;
};

// Writes the answer as a JSON object of text members into result, which
// holds DOTP_RESULT_SIZE bytes; never writes past them.
void write_agent_result(const AgentAnswer &answer, char *result);

}  // namespace kvt::otp
