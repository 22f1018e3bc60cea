// Memory refused to C++ allocations on demand, for tests of what the
// libraries answer when operator new throws std::bad_alloc. A binary that
// links RefusedAllocation.cpp replaces the global operator new for the whole
// process; without a RefusedAllocation alive it allocates as usual.
#ifndef KVT_TESTS_REFUSED_ALLOCATION_H
#define KVT_TESTS_REFUSED_ALLOCATION_H

#include <functional>

namespace kvt::test {

// While it lives, the nth C++ allocation from its start (1: the first one),
// or every one for kEvery, throws std::bad_alloc (nothrow forms answer null).
// Nothing between its start and its end may allocate except the code under
// test: a gtest check there would meet the refusal itself.
class RefusedAllocation {
public:
    static constexpr long kEvery = 0;
    explicit RefusedAllocation(long nth);
    ~RefusedAllocation();
    RefusedAllocation(const RefusedAllocation &) = delete;
    RefusedAllocation &operator=(const RefusedAllocation &) = delete;
    // Allocations refused so far.
    long Refused() const;
};

// Runs attempt(n) for n = 1, 2, ...; attempt refuses the nth allocation of
// one run of the operation under test (with a RefusedAllocation around it),
// checks what the operation did, and answers whether an allocation was
// refused. The sweep ends with the first run that went through without a
// refusal, so every allocation point of the operation was hit once. Answers
// the number of runs that met a refusal; limit stops a run-away sweep.
long SweepAllocations(const std::function<bool(long n)> &attempt, long limit = 100000);

} // namespace kvt::test

#endif
