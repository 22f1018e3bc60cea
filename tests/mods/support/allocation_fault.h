// Makes operator new throw std::bad_alloc on demand, to drive every
// allocation of a call into failure in turn. The test binary replaces the
// global operator new, which the loaded modules use too.
#ifndef KVT_TEST_ALLOCATION_FAULT_H
#define KVT_TEST_ALLOCATION_FAULT_H

namespace kvt::test {

class AllocationFault {
 public:
  // The n-th allocation from now (1 for the next one) throws; later ones
  // succeed again.
  static void arm(long n);
  static void disarm();
  // Whether the armed allocation was reached.
  static bool fired();
};

// Runs call with the n-th allocation from now failing; answers whether the
// call reached that allocation.
template <typename Call>
bool with_failing_allocation(long n, Call &&call) {
  AllocationFault::arm(n);
  call();
  bool reached = AllocationFault::fired();
  AllocationFault::disarm();
  return reached;
}

// Calls step(n) for n = 1, 2, ... until it answers false (its call completed
// without reaching the failing allocation), at most limit times. Answers the
// last n.
template <typename Step>
long sweep_allocation_failures(Step &&step, long limit = 5000) {
  long n = 1;
  while (n < limit && step(n)) ++n;
  return n;
}

}  // namespace kvt::test

#endif
