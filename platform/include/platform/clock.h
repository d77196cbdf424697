#pragma once

#include <cstdint>

#include "platform/export.h"

// Millisecond tick clock and sleeps.
//
// The tick is a monotonic millisecond count kept as an unsigned 32-bit value.
// It wraps after about 49.7 days; compare ticks only by unsigned subtraction
// (TicksSince / TickExpired), never by "<".
namespace zq::platform {

ZQ_PLATFORM_API uint32_t TickCount();

inline uint32_t TicksSince(uint32_t start) { return TickCount() - start; }

// False when limitMs is 0 (no limit); otherwise true once more than limitMs
// milliseconds have passed since start.
ZQ_PLATFORM_API bool TickExpired(uint32_t start, uint32_t limitMs);

// Milliseconds left before start + limitMs; 0 once expired. Meaningless for
// limitMs 0 (callers treat that as "no limit").
ZQ_PLATFORM_API uint32_t TicksLeft(uint32_t start, uint32_t limitMs);

// Sleeps at least ms milliseconds, resuming after signals.
ZQ_PLATFORM_API void SleepMs(uint32_t ms);

// The fixed pauses that the camera needs around port set-up, speed changes
// and closing. They always last the full time in normal use. Tests may make
// them shorter through the test clock below, never by changing the values
// the callers pass.
ZQ_PLATFORM_API void PauseMs(uint32_t ms);

// Test clock.
//  - Pause divisor: PauseMs(ms) lasts ms / divisor (at least 1 ms when ms > 0).
//    Starts from the environment variable ZQ_TEST_PAUSE_DIVISOR when set to a
//    number > 1, so end-to-end tests can speed up programs they start.
//  - Tick offset: added to every TickCount() so tests can run the clock
//    across its 32-bit wrap.
ZQ_PLATFORM_API void SetPauseDivisor(uint32_t divisor);
ZQ_PLATFORM_API uint32_t PauseDivisor();
ZQ_PLATFORM_API void SetTickOffset(uint32_t offset);

}  // namespace zq::platform
