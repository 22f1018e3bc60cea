/*
 * Picks the SHA compression engine for the process: ChooseEngine stores the extensions engine only
 * when CPUID leaf 1 reports SSSE3 and SSE4.1 and leaf 7 reports SHA, else the portable one.
 * ForcePortable pins the portable engine, or clears the choice so that the next digest detects
 * again.
 */
#include "KVTBaseShaEngine.h"

#include <atomic>
#include <cpuid.h>

namespace kvt::base::sha {

constinit std::atomic<const Engine *> chosenEngine{nullptr};

const Engine &ChooseEngine()
{
    const Engine *engine = CpuHasShaExtensions() ? &kExtensions : &kPortable;
    chosenEngine.store(engine, std::memory_order_relaxed);
    return *engine;
}

bool CpuHasShaExtensions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}

void ForcePortable(bool portable)
{
    chosenEngine.store(portable ? &kPortable : nullptr, std::memory_order_relaxed);
}

} // namespace kvt::base::sha
