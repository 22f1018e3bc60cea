/*
 * Keeps, for the life of the process, each serial's total of accepted checks and its current run
 * of refusals, behind one mutex so that concurrent checks update them one at a time.
 */
#include "agent_counters.h"

#include <map>
#include <mutex>

namespace kvt::otp {

namespace {
std::mutex g_mutex;
std::map<std::string, TokenCounts, std::less<>> g_counts;
}  // namespace

TokenCounts count_check(const std::string &serial, bool accepted) {
  const std::lock_guard lock(g_mutex);
  // A serial seen for the first time gets zeroed counts here.
  TokenCounts &counts = g_counts[serial];
  if (accepted) {
    ++counts.accepted;
    counts.failed_in_row = 0;
  } else {
    ++counts.failed_in_row;
  }
  return counts;
}

}  // namespace kvt::otp
