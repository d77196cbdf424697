#pragma once

#include <cstdint>

#define ZQLINK_API __attribute__((visibility("default")))

// Result codes of the link operations. Every exported link operation returns
// one of these 16-bit values; 0 is success. The values are shared with the
// camera command module's own codes, which is why they sit high in the
// 0xFF.. range.
namespace zq::link {

using LinkResult = uint16_t;

inline constexpr LinkResult kLinkOk = 0x0000;
// Invalid argument: bad end-of-frame flag, bad reply kind, a zero size where
// a percentage has to be computed, a missing output address. Nothing has
// been written to the line.
inline constexpr LinkResult kLinkInvalidArgument = 0xFF4A;
// The camera answered with a bare ENQ instead of an acknowledgement.
inline constexpr LinkResult kLinkEnq = 0xFF4D;
// A received frame failed its CRC check (only ReadRecvData reports it; the
// exchanges answer it with NAK and read again).
inline constexpr LinkResult kLinkCrcError = 0xFF4F;
// A line error (overrun, framing, parity, break) while waiting for an
// acknowledgement.
inline constexpr LinkResult kLinkReplyLineError = 0xFF5C;
// The transfer was cancelled through the progress callback.
inline constexpr LinkResult kLinkCancelled = 0xFF61;
// All attempts for one frame were used up.
inline constexpr LinkResult kLinkRetriesExhausted = 0xFF68;
// The reply worker thread could not be started or did not finish.
inline constexpr LinkResult kLinkThreadFailed = 0xFF87;
// Communication error: a write failed, a line error, a malformed frame end,
// or data that would go beyond the caller's buffer.
inline constexpr LinkResult kLinkCommError = 0xFF91;
// Time-out: the operation did not complete within the link's timeoutMs.
inline constexpr LinkResult kLinkTimeout = 0xFF92;
// Framing error: no frame start found, a bad DLE sequence, or the size of a
// whole message differing from what was announced.
inline constexpr LinkResult kLinkFramingError = 0xFF94;

}  // namespace zq::link

extern "C" {

// English text for a link result code, e.g. "time-out"; codes the link never
// returns give "unknown link result". The text is static.
ZQLINK_API const char* LinkResultText(uint16_t result);

}
