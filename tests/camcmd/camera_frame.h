#pragma once

// The camera's side of the frame format for the command-module tests,
// written from the format alone so that the link's encoder and decoder are
// checked against an independent implementation.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camframe {

using Bytes = std::vector<uint8_t>;

// CRC-16 register (polynomial 0x1021, MSB first, starting at 0, no final XOR).
uint16_t Crc16(const uint8_t* data, size_t n);

// One frame as the camera sends it; the total counts a doubled header byte
// twice, as the camera puts it on the line.
Bytes EncodeFrame(uint8_t command, const Bytes& data, bool isLast, uint8_t sequence, bool longForm);

}  // namespace camframe
