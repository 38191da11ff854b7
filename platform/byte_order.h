// byte_order.h: little-endian loads and stores on unaligned bytes.
#pragma once

#include <cstdint>

// p[1] << 8 yields an int, so the result is cast back to 16 bits: bytes 0x34, 0x12 read as 0x1234.
inline uint16_t read_le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t read_le32(const uint8_t *p) {
    // Each byte is widened to 32 bits before its shift, so p[3] << 24 with its top bit set cannot
    // overflow a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The same four bytes read as two's complement: FF FF FF FF is -1.
inline int32_t read_le32s(const uint8_t *p) { return static_cast<int32_t>(read_le32(p)); }

inline void write_le16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void write_le32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
