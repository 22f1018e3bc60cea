// The compression functions behind SHA-1 and SHA-256: a portable pair, and a
// pair that uses the CPU's SHA extensions, chosen once at run time. Each
// function compresses count whole 64-byte blocks of big-endian words into
// the state (H0 to H4, or H0 to H7). Not exported.
#ifndef KVT_BASE_SHA_ENGINE_H
#define KVT_BASE_SHA_ENGINE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kvt::base::sha {

using Compress = void (*)(uint32_t *state, const unsigned char *blocks, size_t count);
// The end of a message of `bits` bits whose last `held` bytes (below 64)
// wait unfinished: those bytes, 0x80, zeros and the 8 big-endian bytes of
// `bits` at the end of a block; a second block when 0x80 leaves no room for
// them. SHA-1 keeps the bytes as they came, SHA-256 as sixteen words in the
// machine's own order, each holding four bytes big-endian.
using CompressLast = void (*)(uint32_t *state, const unsigned char *bytes, uint32_t held, uint64_t bits);
using CompressLastWords = void (*)(uint32_t *state, const uint32_t *words, uint32_t held, uint64_t bits);

struct Engine {
    const char *name;
    Compress sha1;
    CompressLast sha1Last;
    Compress sha256;
    CompressLastWords sha256Last;
};

void Sha1Portable(uint32_t *state, const unsigned char *blocks, size_t count);
void Sha1PortableLast(uint32_t *state, const unsigned char *bytes, uint32_t held, uint64_t bits);
void Sha256Portable(uint32_t *state, const unsigned char *blocks, size_t count);
void Sha256PortableLast(uint32_t *state, const uint32_t *words, uint32_t held, uint64_t bits);
// Only on a CPU with the SHA extensions (and SSSE3 and SSE4.1).
void Sha1Extensions(uint32_t *state, const unsigned char *blocks, size_t count);
void Sha1ExtensionsLast(uint32_t *state, const unsigned char *bytes, uint32_t held, uint64_t bits);
void Sha256Extensions(uint32_t *state, const unsigned char *blocks, size_t count);
void Sha256ExtensionsLast(uint32_t *state, const uint32_t *words, uint32_t held, uint64_t bits);

inline constexpr Engine kPortable{"portable", Sha1Portable, Sha1PortableLast, Sha256Portable, Sha256PortableLast};
inline constexpr Engine kExtensions{"SHA extensions", Sha1Extensions, Sha1ExtensionsLast, Sha256Extensions,
                                    Sha256ExtensionsLast};

// True when the CPU has what kExtensions needs.
bool CpuHasShaExtensions();

// Null until the first digest asks; then the engine chosen for the process.
extern std::atomic<const Engine *> chosenEngine;
const Engine &ChooseEngine();

// The engine in use: kExtensions when the CPU has them, else kPortable.
inline const Engine &CurrentEngine()
{
    const Engine *engine = chosenEngine.load(std::memory_order_relaxed);
    return engine != nullptr ? *engine : ChooseEngine();
}

// For tests: makes every digest use the portable engine (true) or the one
// the CPU allows (false).
void ForcePortable(bool portable);

} // namespace kvt::base::sha

#endif
