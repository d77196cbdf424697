#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/export.h"
#include "platform/serial.h"

// An in-memory serial line for tests: two port handles joined back to back,
// with faults that can be injected on each direction. Both ends behave like
// serial ports (serial.h), so the code under test cannot tell the difference.
namespace zq::platform {

// Faults applied to the bytes written on one end, before the other end can
// read them. Offsets count the bytes written in that direction since the
// line was made (or since ResetLineStats).
struct LineFaults {
    uint32_t delayMs = 0;                  // bytes become readable this long after the write
    std::vector<uint8_t> noiseBeforeNext;  // inserted once, before the next write's bytes
    std::vector<uint64_t> flipAt;          // offsets whose byte is XORed with flipMask
    uint8_t flipMask = 0x01;
    std::vector<uint64_t> dropAt;          // offsets whose byte is lost
    uint64_t stopAfter = UINT64_MAX;       // from this offset on everything is lost (peer switched off)
    uint32_t bytesPerSecond = 0;           // 0: no pacing; else bytes trickle at this rate
    // Last word: may rewrite the chunk (offset = offset of its first byte).
    std::function<void(std::vector<uint8_t>& chunk, uint64_t offset)> hook;
};

// Creates a line and returns its two ends as open ports.
ZQ_PLATFORM_API PortResult CreateMemLine(PortHandle* endA, PortHandle* endB);

// Replaces the faults on the bytes written by `from` (one end of a line).
ZQ_PLATFORM_API PortResult SetLineFaults(PortHandle from, const LineFaults& faults);

// Bytes written by `from` so far (before faults), and a copy of everything
// written (for tests that check the exact bytes on the line).
ZQ_PLATFORM_API uint64_t LineBytesWritten(PortHandle from);
ZQ_PLATFORM_API std::vector<uint8_t> LineCapture(PortHandle from);
ZQ_PLATFORM_API void ResetLineStats(PortHandle from);

// Makes GetPortStatus on `end` report these error bits once (a simulated
// framing error or overrun).
ZQ_PLATFORM_API PortResult InjectLineError(PortHandle end, uint32_t errorBits);

}  // namespace zq::platform
