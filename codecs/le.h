// Little-endian fields, as every format of this system stores its numbers.
#pragma once

#include <cstdint>

inline uint16_t GET16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GET32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PUT16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PUT32(uint8_t* p, uint32_t v) {
    PUT16(p, static_cast<uint16_t>(v));
    PUT16(p + 2, static_cast<uint16_t>(v >> 16));
}
