/*
 * Builds frames as the camera sends them, for the tests. Crc16 checks the unstuffed command,
 * length and data bytes. EncodeFrame wraps those bytes in a start code, doubles every DLE among
 * them and appends a raw trailer of end code, CRC, line total and sequence.
 */
#include "camera_frame.h"

namespace camframe {
namespace {

constexpr uint8_t kDle = 0x10, kStx = 0x02, kSoh = 0x01, kEtb = 0x17, kEtx = 0x03;

}  // namespace

uint16_t Crc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        // Register fed byte-wise: shift out the top byte through the
        // polynomial, then add the new byte at the bottom.
        uint16_t top = static_cast<uint16_t>(crc >> 8) << 8;
        for (int b = 0; b < 8; ++b)
            top = (top & 0x8000) ? static_cast<uint16_t>((top << 1) ^ 0x1021) : static_cast<uint16_t>(top << 1);
        crc = static_cast<uint16_t>(((crc << 8) & 0xFFFF) ^ top ^ data[i]);
    }
    return crc;
}

Bytes EncodeFrame(uint8_t command, const Bytes& data, bool isLast, uint8_t sequence, bool longForm) {
    Bytes plain{command, static_cast<uint8_t>(data.size() & 0xFF)};
    if (longForm) plain.push_back(static_cast<uint8_t>(data.size() >> 8));
    const size_t header = plain.size();
    plain.insert(plain.end(), data.begin(), data.end());
    // The CRC is taken over command, length and data before any DLE is doubled.
    const uint16_t crc = Crc16(plain.data(), plain.size());
    Bytes out{kDle, longForm ? kSoh : kStx};
    for (uint8_t b : plain) {
        out.push_back(b);
        if (b == kDle) out.push_back(kDle);
    }
    size_t headerOnLine = 0;
    // Only the header's doubled DLEs raise the total; data bytes count once each. Example: command
    // 0x10 with three data bytes in short form puts 3 header bytes on the line, so the total is 6.
    for (size_t i = 0; i < header; ++i) headerOnLine += plain[i] == kDle ? 2 : 1;
    const size_t total = headerOnLine + data.size();
    out.insert(out.end(), {kDle, isLast ? kEtx : kEtb, static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8),
                           static_cast<uint8_t>(total & 0xFF)});
    if (longForm) out.push_back(static_cast<uint8_t>(total >> 8));
    out.push_back(sequence);
    return out;
}

}  // namespace camframe
