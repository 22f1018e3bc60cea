// Allocation failures driven into a whole module call, one allocation at a
// time, over the test binary's refusing operator new (RefusedAllocation),
// which the loaded modules use too.
#ifndef KVT_TEST_ALLOCATION_FAULT_H
#define KVT_TEST_ALLOCATION_FAULT_H

#include "RefusedAllocation.h"

namespace kvt::test {

// Runs call with the n-th allocation from now failing; answers whether the
// call reached that allocation.
template <typename Call>
bool with_failing_allocation(long n, Call &&call) {
  RefusedAllocation refusal(n);
  call();
  return refusal.Refused() > 0;
}

// Calls step(n) for n = 1, 2, ... until it answers false (its call completed
// without reaching the failing allocation), at most limit - 1 times. Answers
// the last n.
template <typename Step>
long sweep_allocation_failures(Step &&step, long limit = 5000) {
  return SweepAllocations(step, limit - 1) + 1;
}

}  // namespace kvt::test

#endif
