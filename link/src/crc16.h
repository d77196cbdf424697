#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq::link::detail {

// T[i] = i * x^16 reduced by x^16 + x^12 + x^5 + 1, most significant bit first.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 8;
        for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
        t[i] = static_cast<uint16_t>(c);
    }
    return t;
}

inline constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[255] == 0x1EF0);

// The camera's register update: the byte enters at the bottom without being
// shifted through the table first, so the register holds the remainder of
// the plain message (no zero bytes appended).
inline uint16_t CrcStep(uint16_t crc, uint8_t b) {
    return static_cast<uint16_t>(((crc << 8) & 0xFFFF) ^ kCrcTable[crc >> 8] ^ b);
}

}  // namespace zq::link::detail
