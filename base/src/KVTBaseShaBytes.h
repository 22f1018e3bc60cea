// Word helpers shared by the SHA-1 and SHA-256 units.
#ifndef KVT_BASE_SHA_BYTES_H
#define KVT_BASE_SHA_BYTES_H

#include <bit>
#include <cstdint>

namespace kvt::base::sha {

inline uint32_t LoadBigEndian(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

inline void StoreBigEndian(unsigned char *p, uint32_t word)
{
    p[0] = static_cast<unsigned char>(word >> 24);
    p[1] = static_cast<unsigned char>(word >> 16);
    p[2] = static_cast<unsigned char>(word >> 8);
    p[3] = static_cast<unsigned char>(word);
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
