// The replaced global operator new and delete behind RefusedAllocation. They
// allocate with malloc and free with free, sized and array forms included,
// so that no form pairs with another allocator's (the sanitizers check pairs).
#include "RefusedAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> target{0};    // RefusedAllocation::kEvery or the number to refuse
std::atomic<long> counted{0};   // allocations since the refusal started
std::atomic<long> refused{0};

bool Refuse()
{
    if (!armed.load(std::memory_order_relaxed)) {
        return false;
    }
    const long nth = target.load(std::memory_order_relaxed);
    if (nth != kvt::test::RefusedAllocation::kEvery && counted.fetch_add(1) + 1 != nth) {
        return false;
    }
    refused.fetch_add(1);
    return true;
}

void *Allocate(std::size_t size) noexcept
{
    return Refuse() ? nullptr : std::malloc(size != 0 ? size : 1);
}

void *AllocateOrThrow(std::size_t size)
{
    void *p = Allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

} // namespace

namespace kvt::test {

RefusedAllocation::RefusedAllocation(long nth)
{
    target = nth;
    counted = 0;
    refused = 0;
    armed = true;
}

RefusedAllocation::~RefusedAllocation()
{
    armed = false;
}

long RefusedAllocation::Refused() const
{
    return refused.load();
}

long SweepAllocations(const std::function<bool(long n)> &attempt, long limit)
{
    long n = 1;
    while (n <= limit && attempt(n)) {
        ++n;
    }
    return n - 1;
}

} // namespace kvt::test

void *operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}

void *operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return Allocate(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return Allocate(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
