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

// i * x^(16 + 8 * shift) reduced, for taking several bytes per step.
constexpr std::array<uint16_t, 256> MakeShiftedTable(int shift) {
    std::array<uint16_t, 256> t = kCrcTable;
    for (int s = 0; s < shift; ++s)
        for (auto& v : t) v = static_cast<uint16_t>(((v << 8) & 0xFFFF) ^ kCrcTable[v >> 8]);
    return t;
}
inline constexpr std::array<uint16_t, 256> kCrcTable24 = MakeShiftedTable(1);
inline constexpr std::array<uint16_t, 256> kCrcTable32 = MakeShiftedTable(2);
inline constexpr std::array<uint16_t, 256> kCrcTable40 = MakeShiftedTable(3);

// The camera's register update: the byte enters at the bottom without being
// shifted through the table first, so the register holds the remainder of
// the plain message (no zero bytes appended).
inline uint16_t CrcStep(uint16_t crc, uint8_t b) {
    return static_cast<uint16_t>(((crc << 8) & 0xFFFF) ^ kCrcTable[crc >> 8] ^ b);
}

// The same register update over n bytes, four at a time: the register and
// the first two bytes are reduced through tables, the last two enter plain,
// so each step depends on the previous one through a single lookup.
inline uint16_t CrcBulk(uint16_t crc, const uint8_t* p, size_t n) {
    while (n >= 4) {
        crc = static_cast<uint16_t>(kCrcTable40[crc >> 8] ^ kCrcTable32[crc & 0xFF] ^ kCrcTable24[p[0]] ^
                                    kCrcTable[p[1]] ^ (p[2] << 8) ^ p[3]);
        p += 4;
        n -= 4;
    }
    while (n--) crc = CrcStep(crc, *p++);
    return crc;
}

}  // namespace zq::link::detail
