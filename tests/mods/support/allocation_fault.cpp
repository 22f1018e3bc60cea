/*
 * Replaces the global operator new and delete for the whole test binary so that one chosen
 * allocation throws std::bad_alloc; arm, disarm and fired steer a countdown that every thread
 * shares.
 */
#include "allocation_fault.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_countdown{0};  // 0: disarmed
std::atomic<bool> g_fired{false};

void *allocate(std::size_t size) {
  long left = g_countdown.load(std::memory_order_relaxed);
  // Example: after arm(3), the third allocation takes the count from 1 to 0, throws, and leaves it
  // at 0, which disarms it.
  if (left > 0 && g_countdown.fetch_sub(1) == 1) {
    g_fired = true;
    throw std::bad_alloc();
  }
  // A zero-byte request still gets its own pointer, because malloc(0) may answer null.
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace kvt::test {

void AllocationFault::arm(long n) {
  g_fired = false;
  g_countdown = n;
}

void AllocationFault::disarm() { g_countdown = 0; }

bool AllocationFault::fired() { return g_fired; }

}  // namespace kvt::test
