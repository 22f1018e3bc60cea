// Word helpers shared by the SHA-1 and SHA-256 units.
#ifndef KVT_BASE_SHA_BYTES_H
#define KVT_BASE_SHA_BYTES_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace kvt::base::sha {

// Whole words move through memcpy and one byte swap, which the compiler
// turns into a single load or store.
inline uint32_t LoadBigEndian(const unsigned char *p)
{
    uint32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::big ? word : __builtin_bswap32(word);
}

inline void StoreBigEndian(unsigned char *p, uint32_t word)
{
    word = std::endian::native == std::endian::big ? word : __builtin_bswap32(word);
    std::memcpy(p, &word, sizeof word);
}

// A 64-bit number read from (or to be written as) 8 big-endian bytes.
inline uint64_t FromBigEndian(uint64_t word)
{
    return std::endian::native == std::endian::big ? word : __builtin_bswap64(word);
}

inline uint32_t RotateLeft(uint32_t word, int bits)
{
    return std::rotl(word, bits);
}

inline uint32_t RotateRight(uint32_t word, int bits)
{
    return std::rotr(word, bits);
}

} // namespace kvt::base::sha

#endif
